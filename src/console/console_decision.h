// What the run may do to its standard output and its terminal, decided by
// one function of the facts about them, which makes no call: the console
// session (console_session.h) gathers the facts through the tables of
// calls and does what the decision says; the console writer and the
// outfile's text read the same decision. The rules:
//   - standard output that is no terminal (a file, a pipe, closed) gets
//     plain text, every byte as it comes;
//   - a terminal the run doesn't command gets plain text under the display
//     rule, and no raw mode, no turn, no question: one whose settings can't
//     be read, one whose TERM is dumb, one that isn't the run's controlling
//     terminal or whose foreground is another process group, one whose turn
//     another run held past the wait, and one the run was continued in the
//     background of;
//   - otherwise the run holds the terminal raw and writes terminal text:
//     colours unless NO_COLOR is set and not empty, and the cursor question
//     where raw mode is set, descriptors 0 and 1 are the same terminal,
//     descriptor 1 can be read and no typed input is waiting;
//   - the outfile's text, where it is a terminal, passes the display rule;
//     on the terminal the run holds raw each line end goes out as CR LF.
// On a terminal the locale says whether its characters are UTF-8.
#pragma once

#include <stdint.h>

#include "base/platform.h"
#include "console/console.h"
#include "console/raw_mode.h"
#include "console/terminal_text.h"
#include "console/terminal_turn.h"

// What the session looks at next: each fact past the first few is looked
// at only where the decision so far needs it, so that a run that doesn't
// command a terminal makes no call for it.
enum class ConsoleStep : uint8_t {
  kDecided,           // nothing more to look at
  kLookAtForeground,  // a terminal: is the run in its foreground?
  kTakeTurn,          // the run may command it: its turn (terminal_turn.h)
  kEnterRawMode,      // the turn is the run's, or there are none: raw mode
  kLookBeforeAsking,  // raw mode is set: may the question be asked?
};

// What the outfile is to the terminal, once it is open.
enum class OutfileOnTerminal : uint8_t {
  kNotOpen,        // no outfile yet
  kNotATerminal,   // a file, a FIFO, another device, a pipe
  kOtherTerminal,  // a terminal, not the one the run holds raw
  kOwnTerminal,    // the terminal of descriptor 1, by that descriptor or another name
};

struct ConsoleFacts {
  // Always looked at.
  FileKind outputKind;      // standard output's file; kUnknownFile when its status can't be read
  TerminalAnswer terminal;  // the terminal question, asked of a device or of an unknown file
  // Looked at once text is to reach a terminal (standard output's or the
  // outfile's); unknown, all false, before.
  bool environmentLooked;
  bool dumbTerminal;  // TERM is "dumb"
  bool coloursOff;    // NO_COLOR is set and not empty
  bool utf8;          // the locale's characters are UTF-8
  // Looked at as the decision asks (kLookAtForeground, ...).
  bool foregroundLooked;
  bool inForeground;
  bool turnTried;
  TurnResult turn;
  bool rawTried;
  RawModeResult raw;
  bool questionLooked;
  bool sameTerminal;  // descriptors 0 and 1 are one terminal
  bool readable;      // descriptor 1 is open for reading too
  bool inputWaiting;  // typed input waits on descriptor 1
  // Looked at again whenever the decision is made anew.
  bool handedBack;  // the run went on in the background since its raw mode
  OutfileOnTerminal outfile;
};

struct ConsoleDecision {
  ConsoleStep next;
  ConsoleMode mode;          // how the console writer writes
  bool colours;              // rendition sequences are sent (terminal text)
  bool utf8;                 // for the display rule
  bool ask;                  // the cursor question is asked
  TerminalTextRule outfile;  // what the outfile's text gets
};

// The decision from what is known so far.
ConsoleDecision DecideConsole(const ConsoleFacts& facts);
