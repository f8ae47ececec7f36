// The console writer: behind the standard output text, it shows console
// text in the palette colours of PC text mode on an ANSI terminal, or
// writes it as plain text on an 80 by 25 model screen. It makes no system
// call of its own: the console session (console_session.h) finds out what
// standard output is, sets the writer up and hands it the write.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "console/short_text.h"
#include "console/text_file.h"

// Sets the palette colour (0-15) of the console text that follows.
void SetTextColor(uint8_t color);

// The transfer and end-of-statement action of the standard output text:
// shows the bytes waiting in its buffer and empties it.
void ConsoleWrite(TextFile& file);

// Attribute byte: bits 0-3 foreground palette index, 4-6 background, 7 blink.
// The SGR sequence that takes the terminal from `old` to `attribute`.
ShortText AttributeSequence(uint8_t attribute, uint8_t old);

// The cursor movement from column `oldColumn`, row `oldRow` to `column`, `row`.
ShortText CursorSequence(int column, int row, int oldColumn, int oldRow);

// Where the writer's output goes: one call per write.
using ConsoleSink = void (*)(const uint8_t* bytes, size_t count);

// Asked before the writer sends anything of its own to a terminal: true
// once the terminal is no longer the run's to command (the run went on in
// the background), after which the writer writes plain text.
using ConsoleHandedBack = bool (*)();

// The screen model the writer follows, and how it writes there.
struct ConsoleScreen {
  int columns;
  int rows;
  int column;       // 1-based
  int row;          // 1-based
  bool redirected;  // plain text, no sequences of the writer's own
  bool shown;       // a terminal: text passes the display rule (display_filter.h)
  bool utf8;        // ... in which the text's characters are UTF-8
  bool colours;     // rendition sequences are sent (terminal mode only)
};

// Sets the writer up afresh on `screen`, with the start attribute and
// nothing pending, and takes over the standard texts, without touching any
// terminal; output goes to `sink`. A cursor outside the screen (a
// terminal's report of a place outside its window) is taken to its edge.
void ConsoleAttach(const ConsoleScreen& screen, ConsoleSink sink, ConsoleHandedBack handedBack = nullptr);

// Sends what starts a run in terminal mode: ESC[H when `homeCursor` (the
// cursor's place is unknown), then ESC[m unless colours are off.
void ConsoleStartTerminal(bool homeCursor);

// Sends everything still waiting, an incomplete character at the end of the
// text included (as the display rule judges it alone).
void ConsoleFlush();

// The writer's current screen model and attribute.
ConsoleScreen ConsoleScreenNow();
uint8_t ConsoleAttributeNow();
