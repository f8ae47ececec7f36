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
// flags and control characters that its raw mode changed. A run that finds
// the terminal raw already (another program set it) changes and puts back
// nothing.
//
// While raw mode is owned, every signal whose default action ends the
// process has a handler that puts back first and then ends the process by
// the same signal; a signal that was ignored stays ignored. A stop signal
// puts back before the stop. Continued in the foreground, the run takes the
// settings it finds as the ones to put back and sets raw mode afresh;
// continued in the background, it leaves the terminal alone for the rest of
// the run (TerminalHandedBack). Only SIGKILL and SIGSTOP can't be caught.
#pragma once

#include <stdint.h>
#include <termios.h>

// True when `descriptor` is a terminal (tcgetattr succeeds on it): false for
// a file, a pipe, another device, or a closed descriptor.
bool IsTerminal(int descriptor);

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

// Takes the run's turn on the terminal of descriptor 1: a write lock on it,
// which excludes every other process that locks the same terminal file
// until this process ends. Waits at most `milliseconds` while another
// holds it, then gives false. True also where the system takes no lock on
// the terminal: there are no turns then.
bool TakeTerminalTurn(int milliseconds);

// True when `descriptor` must stay open for the rest of the run: it is a
// descriptor of the file the run holds its turn through, and closing any
// such descriptor would drop the lock (a segment file or outfile that names
// the terminal, /dev/stdin, ...). No system call while no turn is held.
bool KeepsTheTurn(int descriptor);

// Reads one byte of the terminal's input, as part of the answer to a
// query, waiting until `deadline` (monotonic milliseconds) at most, whoever
// else reads the terminal: through a descriptor of the run's own, opened by
// the terminal's name without waiting, or where none can be had (no name, a
// terminal owned by another user) from descriptor 1 under a timer that
// interrupts the read. A byte already waiting is read after the deadline
// too. 1 when a byte came, 0 when none came in time, -1 when the terminal
// can't be read.
int ReadTerminalByte(uint8_t* byte, int64_t deadline);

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

// Sets raw mode on the terminal `descriptor` and installs the handlers
// that put back at every end. False when it is not a terminal.
bool EnterRawMode(int descriptor);

// Puts back what the run changed, unless the terminal was handed back, and
// gives the handled signals their former actions.
void LeaveRawMode();

// True once the run has been continued in the background after a stop:
// from then on it leaves the terminal alone, and its console text is
// written as a run in the background writes it.
bool TerminalHandedBack();
