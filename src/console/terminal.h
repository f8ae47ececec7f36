// The terminal on standard output, seen from the system: what the console
// session needs to know before it uses the terminal, the run's turn on it,
// the reply to a query, the raw mode a run sets there and every end that
// takes it back.
//
// Runs that share a terminal take turns: a run takes a write lock on the
// terminal before raw mode and keeps it to its end (the system drops it
// then, however the run ends), so two runs never read each other's replies,
// never put settings back under a run still using them, and never mix
// their screens.
//
// A run puts back only what it changed. Raw mode is cfmakeraw's flag set
// with ISIG as the run found it; at every end (normal, failure stop, a
// signal that ends the process, a stop) the run reads the terminal's
// settings as they are then and returns to their found values only the
// flags and control characters that its raw mode changed; from the
// background only while the settings are still its own raw ones, since
// whoever took the terminal has set its own. A run that finds the terminal
// raw already (another program set it) changes and puts back nothing.
//
// While raw mode is owned, every signal whose default action ends the
// process has a handler that puts back first and then ends the process by
// the same signal; a signal that was ignored stays ignored. A stop signal
// puts back before the stop, and doesn't stop when a continue came while it
// put back. SIGSTOP can't be caught, but every continue can: a run
// continued in the foreground sets raw mode again, over the settings it
// finds unless they are still its own raw ones; continued in the
// background it leaves the terminal alone for the rest of the run
// (TerminalHandedBack). Only SIGKILL and SIGSTOP can't be caught.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <termios.h>

// False when the process runs in the background of the terminal
// `descriptor`: its process group is not the terminal's foreground group.
// A terminal that is not the process's controlling terminal counts as
// the foreground.
bool InTerminalForeground(int descriptor);

// True when descriptors `a` and `b` are the same terminal: the same
// character device, or both the process's controlling terminal (one of
// them opened as /dev/tty).
bool SameTerminal(int a, int b);

// True when `descriptor` is open for reading (read-only or read-write).
bool OpenForReadingToo(int descriptor);

// The window size request (TIOCGWINSZ); false when it fails.
bool TerminalWindowSize(int descriptor, int* columns, int* rows);

// What TakeTerminalTurn came to.
enum TurnResult : uint8_t {
  kTurnTaken,     // the run holds the terminal until it ends
  kNoTurns,       // the system takes no lock on the terminal: no turns to take
  kTurnNotTaken,  // another run held it past the wait
};

// Takes the run's turn on the terminal of descriptor 1: a write lock on it,
// which excludes every other process that locks the same terminal file
// until this process ends. Closing any descriptor of that file would drop
// the lock (run_files.h keeps them open). Waits for another holder at
// most `milliseconds` of pauses (time spent stopped doesn't count). Before
// the lock it opens the run's own descriptor for the reply (see
// ReadTerminalReply), which can't be closed once the turn is held.
TurnResult TakeTerminalTurn(int milliseconds);

// Reads the terminal's reply to a query into `reply`, a byte at a time so
// that nothing typed after it is taken: up to its final 'R' (after an
// ESC), `capacity` bytes, the end of `milliseconds`, a hangup, or the run's
// continue in the background. No read blocks past the wait, whoever else
// reads the terminal: the bytes come from a descriptor of the run's own,
// opened by the terminal's name without waiting, or where none could be had
// (no name, a terminal of another user, no descriptor to spare for it) from
// descriptor 1 under a timer that ends the read. A failure of the wait that
// may pass (EINTR, EAGAIN, ENOMEM) is tried again within it. The count.
size_t ReadTerminalReply(uint8_t* reply, size_t capacity, int milliseconds);

// The raw settings for a terminal found in `found`: no echo, no line
// editing, no input translation, no output processing, 8-bit characters,
// and the signal characters on or off as found.
struct termios RawAttributes(const struct termios& found);

// The settings that putting back turns `now` into, for a run that found
// `found` and set `raw`: every flag bit and control character in which
// `found` and `raw` differ takes its found value; the rest stays as in
// `now`, whoever set it.
struct termios PutBackAttributes(const struct termios& now, const struct termios& found,
                                 const struct termios& raw);

// True when `a` and `b` hold the same flags and control characters.
bool SameAttributes(const struct termios& a, const struct termios& b);

// What EnterRawMode came to.
enum RawModeResult : uint8_t {
  kRawModeSet,           // raw now (set by the run, or found so)
  kRawModeRefused,       // the settings can't be read or changed: nothing changed
  kRawModeInBackground,  // the run is in the background: the terminal is handed back
};

// Sets raw mode on the terminal `descriptor`, only while the run is in its
// foreground at that moment (looked at with every signal blocked, right
// before the change), and installs the handlers that put back at every end.
RawModeResult EnterRawMode(int descriptor);

// Puts back what the run changed, unless the terminal was handed back, and
// gives the handled signals their former actions and the caller's mask.
void LeaveRawMode();

// True once the run has been found in the background when raw mode was to
// be set, or continued in the background after a stop: from then on it
// leaves the terminal alone, and its console text is written as a run in
// the background writes it.
bool TerminalHandedBack();
