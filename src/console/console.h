// The console writer: takes the standard output text over at start-up and
// shows console text in the palette colours of PC text mode on an ANSI
// terminal, in raw mode for the length of the run. When standard output is
// not a terminal it writes plain text on an 80 by 25 model screen.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "console/short_text.h"
#include "console/text_file.h"

// Start step: takes over the standard input and output texts, finds out
// whether descriptor 1 is a terminal with this process in its foreground
// and, if so, sets raw mode (put back at every end, a signal's included) and
// asks the terminal where its cursor is (waiting at most 1000 ms), when
// descriptor 0 is the same terminal and no typed input is waiting.
void ConsoleStartup();

// Finish step: writes out what is pending and puts the terminal settings
// back. The colour in force stays as it is.
void ConsoleShutdown();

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

// Reads a cursor-position reply ESC[r;cR out of `bytes`; false when it holds
// none or the column comes out as 0. Values are taken modulo 256.
bool ParsePositionReply(const uint8_t* bytes, size_t count, int* column, int* row);

// Where the writer's output goes: one call per write.
using ConsoleSink = void (*)(const uint8_t* bytes, size_t count);

// The screen model the writer follows.
struct ConsoleScreen {
  int columns;
  int rows;
  int column;  // 1-based
  int row;     // 1-based
  bool redirected;
};

// Sets the writer up on `screen` with the start attribute and takes over the
// standard texts, without touching any terminal; output goes to `sink`.
void ConsoleAttach(const ConsoleScreen& screen, ConsoleSink sink);

// The writer's current screen model and attribute.
ConsoleScreen ConsoleScreenNow();
uint8_t ConsoleAttributeNow();
