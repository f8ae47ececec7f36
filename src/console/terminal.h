// The terminal on standard output, seen from the system: its settings, the
// raw mode a run sets there and every end that takes it back, and what the
// console session needs to know before it uses the terminal.
//
// A run puts back only what it changed. Raw mode is cfmakeraw's flag set
// with ISIG as the run found it; at every end (normal, failure stop, a
// signal that ends the process, a stop) the run reads the terminal's
// settings as they are then and returns to their found values only the
// flags and control characters that its raw mode changed. A run that finds
// the terminal raw already (another run set it) changes and puts back
// nothing, so runs that share a terminal leave it as the first found it.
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

// Terminal settings as plain bytes, so that callers need no system header;
// large enough for the terminal-attributes record of either system.
struct TerminalSettings {
  alignas(16) unsigned char bytes[256];
};

// True when `descriptor` is a terminal (tcgetattr succeeds on it): false for
// a file, a pipe, another device, or a closed descriptor.
bool IsTerminal(int descriptor);

// The raw settings for a terminal found in `found`: no echo, no line
// editing, no input translation, no output processing, 8-bit characters,
// and the signal characters on or off as found.
TerminalSettings RawSettings(const TerminalSettings& found);

// The settings that putting back turns `now` into, for a run that found
// `found` and set `raw`: every flag bit and control character in which
// `found` and `raw` differ takes its found value; the rest stays as in
// `now`, whoever set it.
TerminalSettings SettingsPutBack(const TerminalSettings& now, const TerminalSettings& found,
                                 const TerminalSettings& raw);

// True when `a` and `b` hold the same flags and control characters.
bool SameSettings(const TerminalSettings& a, const TerminalSettings& b);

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
