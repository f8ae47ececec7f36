// The console writer: behind the standard output text, it shows console
// text in the palette colours of PC text mode on an ANSI terminal, or
// writes it as plain text on an 80 by 25 model screen. It makes no system
// call of its own: the console session (console_session.h) finds out what
// standard output is, sets the writer up and hands it the write. Each call
// below writes what it made in one piece (ConsoleStartTerminal: one per
// sequence), more only when 1024 bytes are waiting.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/short_text.h"
#include "base/text_file.h"
#include "console/console_sequences.h"

// Sets the palette colour (0-15) of the console text that follows.
void SetTextColor(uint8_t color);

// The transfer and end-of-statement action of the standard output text:
// shows the bytes waiting in its buffer and empties it.
void ConsoleWrite(TextFile& file);

// Where the writer's output goes: one call per write.
using ConsoleSink = void (*)(const uint8_t* bytes, size_t count);

// Asked before the writer sends anything of its own to a terminal: true
// once the terminal is no longer the run's to command (the run went on in
// the background), after which the writer writes plain text on it.
using ConsoleHandedBack = bool (*)();

// How the writer writes, decided once by the console session.
enum ConsoleMode : uint8_t {
  kPlainText,        // a file, a pipe, nothing: every byte as it comes
  kPlainOnTerminal,  // a terminal the run doesn't command (in the background,
                     // TERM=dumb, no turn, handed back): plain text under the
                     // display rule
  kTerminalText,     // the run's terminal, raw: colours, cursor movement and
                     // the writer's own line ends, text under the display rule
};

// The screen model the writer follows, and how it writes there.
struct ConsoleScreen {
  ConsoleMode mode;
  bool utf8;     // a terminal's characters are UTF-8 (the locale's), for the display rule
  bool colours;  // rendition sequences are sent (terminal text only)
  int columns;
  int rows;
  int column;  // 1-based
  int row;     // 1-based
};

// Sets the writer up afresh on `screen`, with the start attribute and
// nothing pending, and takes over the standard output text, without
// touching any terminal; output goes to `sink`. A cursor outside the screen
// (a terminal's report of a place outside its window) is taken to its edge.
// Terminal text becomes plain text on the terminal, for good, once
// `handedBack` says so.
void ConsoleAttach(const ConsoleScreen& screen, ConsoleSink sink, ConsoleHandedBack handedBack = nullptr);

// Sends what starts a run in terminal mode: ESC[H when `homeCursor` (the
// cursor's place is unknown), then ESC[m unless colours are off; each as a
// write of its own.
void ConsoleStartTerminal(bool homeCursor);

// Sends everything still waiting, an incomplete character at the end of the
// text included (as the display rule judges it alone).
void ConsoleFlush();

// Follows text that another writer sent to the terminal (the outfile's, on
// the terminal the run holds raw) as the terminal places it, so that the
// writer's next line starts where the cursor is: each byte a column, a new
// row past the right edge, CR to column 1, LF a row down (the bottom row
// scrolls), BS a column back, TAB to the next tab stop.
void ConsoleFollowText(const uint8_t* bytes, size_t count);
