// Sequences the writer sends (ESC is the byte 0x1B):
//   ESC[H         cursor to the top-left corner, when the position is unknown
//   ESC[m         default rendition, at start-up (not with colours off)
//   ESC[...m      rendition (not with colours off): 0 reset, 1 bold (bright),
//                 5 blink, 3d foreground, 4d background, d the ANSI digit of
//                 the palette index
//   CR LF         line end above the bottom row; LF CR on the bottom row
//   ESC[1B        line end from column 1 (an empty line)
//   ESC[nA/B/C/D  cursor up, down, right, left by n
//   ESC[r;cH      cursor to row r, column c
//   ESC[H ESC[2J  clear the screen, for an ESC[2J inside console text
//   ESC[K         erase to the end of the line, for an ESC[K inside console text
// On a terminal, whatever of the text the writer doesn't act on itself
// passes the display rule (display_filter.h): control bytes, the ESC of a
// sequence it doesn't understand, and C1 controls are sent as '?'.
// Plain text gets none of these sequences: LF line ends, and LF CR once
// the 80 by 25 model screen is at its bottom row. Of the text it drops what
// it acts on (the sequences above, but a move down one row, which becomes
// LF) and CR, and turns a TAB into spaces; every other byte it keeps, but
// on a terminal (a run in the background, say), where the display rule
// applies and every other ESC shows as '?'.
#include "console/console.h"

#include <string.h>

#include "base/run_control.h"
#include "console/console_sequences.h"
#include "console/terminal_text.h"

namespace {

constexpr uint8_t kStartAttribute = 7;
constexpr size_t kOutputCapacity = 1024;
constexpr size_t kEscapeCapacity = 255;
constexpr size_t kPieceSize = 255;

struct ConsoleState {
  ConsoleScreen screen;  // the cursor is on it: column 1 to columns, row 1 to rows
  uint8_t attribute;     // what the terminal was last set to
  ConsoleSink sink;
  ConsoleHandedBack handedBack;
  TerminalText text;                // the text as a terminal gets it (not plain text)
  uint8_t output[kOutputCapacity];  // bytes for descriptor 1 not yet written
  size_t outputCount;
  uint8_t escape[kEscapeCapacity];  // an escape sequence not complete yet
  size_t escapeLength;              // 0: none open
  uint8_t replay[kEscapeCapacity];  // bytes to read again: from replayStart on
  size_t replayStart;
  // Ordinary characters waiting to be placed: at most a piece plus the
  // bytes of an escape sequence read again as text.
  uint8_t run[kPieceSize + kEscapeCapacity];
  size_t runLength;
  // Another writer's text filled the row to its right edge: the terminal
  // starts a new row at its next character.
  bool pastEdge;
};

ConsoleState Console;

void FlushOutput() {
  if (Console.outputCount == 0) return;
  Console.sink(Console.output, Console.outputCount);
  Console.outputCount = 0;
}

void Put(uint8_t byte) {
  Console.output[Console.outputCount++] = byte;
  if (Console.outputCount == kOutputCapacity) FlushOutput();
}

// The writer commands the terminal: its own sequences and line ends.
bool Commanding() { return Console.screen.mode == kTerminalText; }

// A byte of text; on a terminal it passes the display rule.
void PutText(uint8_t byte) {
  if (Console.screen.mode == kPlainText) {
    Put(byte);
    return;
  }
  uint8_t shown[kMostTerminalBytes];
  const size_t count = ShowOnTerminal(Console.text, byte, shown);
  for (size_t i = 0; i < count; ++i) Put(shown[i]);
}

// The writer's own bytes interrupt the text: a character still incomplete
// is judged as it stands.
void EndText() {
  uint8_t shown[kMostShownBytes];
  const size_t count = EndOnTerminal(Console.text, shown);
  for (size_t i = 0; i < count; ++i) Put(shown[i]);
}

// Bytes of the writer's own: sequences, line ends, BS, a TAB's spaces.
void Send(const void* bytes, size_t count) {
  EndText();
  const uint8_t* next = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) Put(next[i]);
}

void SendText(const ShortText& text) {
  if (text.length > 0) Send(text.chars, text.length);
}

void SendString(const char* text) { Send(text, strlen(text)); }

void ApplyAttribute(uint8_t attribute) {
  if (attribute == Console.attribute) return;
  if (Commanding() && Console.screen.colours) SendText(AttributeSequence(attribute, Console.attribute));
  Console.attribute = attribute;
}

int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

// Moves the cursor for a movement inside console text.
void MoveCursor(int column, int row) {
  if (Commanding()) {
    SendText(CursorSequence(column, row, Console.screen.column, Console.screen.row));
  } else if (row == Console.screen.row + 1) {
    SendString("\n");
  }
  Console.screen.column = column;
  Console.screen.row = row;
}

void ConsoleLineEnd() {
  if (Console.screen.row >= Console.screen.rows) {
    SendString("\n\r");  // the terminal scrolls; the cursor stays on the bottom row
    Console.screen.column = 1;
    return;
  }
  if (Commanding()) {
    SendText(CursorSequence(1, Console.screen.row + 1, Console.screen.column, Console.screen.row));
  } else {
    SendString("\n");
  }
  Console.screen.column = 1;
  ++Console.screen.row;
}

// Each ordinary character is one column, whatever the display rule makes
// of it ('?' for a control byte a file name can carry, also one column).
void SendOrdinary(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) PutText(bytes[i]);
  const int advanced = Console.screen.column + static_cast<int>(count);
  Console.screen.column = advanced < Console.screen.columns ? advanced : Console.screen.columns;
}

// Wrap rule: what doesn't fit before the right edge goes on the next row. A
// run that ends exactly at the edge leaves the cursor there without a line end.
void PlaceRun() {
  const uint8_t* next = Console.run;
  size_t left = Console.runLength;
  Console.runLength = 0;
  for (;;) {
    const size_t room =
        static_cast<size_t>(Console.screen.columns) - static_cast<size_t>(Console.screen.column) + 1;
    if (left <= room) break;
    SendOrdinary(next, room);
    ConsoleLineEnd();
    next += room;
    left -= room;
  }
  SendOrdinary(next, left);
}

void AddToRun(uint8_t c) {
  if (Console.runLength == sizeof Console.run) PlaceRun();
  Console.run[Console.runLength++] = c;
}

void CarriageReturn() {
  if (Commanding())
    SendText(CursorSequence(1, Console.screen.row, Console.screen.column, Console.screen.row));
  Console.screen.column = 1;
}

void Backspace() {
  SendString("\b");
  if (Console.screen.column > 1) --Console.screen.column;
}

// The next column that is one more than a multiple of 8, never beyond the
// right edge: where a TAB takes the cursor.
int NextTabStop(const ConsoleScreen& screen) {
  const int stop = ((screen.column - 1) / 8 + 1) * 8 + 1;
  return stop < screen.columns ? stop : screen.columns;
}

// Spaces up to the next tab stop; sent outside the wrap rule.
void Tab() {
  const int target = NextTabStop(Console.screen);
  static const char kSpaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (target <= Console.screen.column) return;
  Send(kSpaces, static_cast<size_t>(target - Console.screen.column));
  Console.screen.column = target;
}

bool IsSequenceByte(uint8_t c) { return c == kEsc || c == '[' || c == ';' || c == '?' || IsDigit(c); }

// Number `index` (0-based) of the sequence's parameters, of the digits in
// its field: missing or zero counts as 1, then it is taken modulo 256.
int SequenceNumber(const uint8_t* parameters, size_t count, int index) {
  size_t from = 0;
  for (int field = 0; field < index; ++field) {
    while (from < count && parameters[from] != ';') ++from;
    if (from == count) return 1;
    ++from;
  }
  size_t to = from;
  while (to < count && parameters[to] != ';') ++to;
  bool nonZero = false;
  const int value = DigitsModulo256(parameters + from, to - from, &nonZero);
  return nonZero ? value : 1;
}

int AnsiDigitIndex(uint8_t digit) {
  const char* found = strchr(kAnsiDigits, digit);
  return (digit != 0 && found != nullptr) ? static_cast<int>(found - kAnsiDigits) : -1;
}

// The characters of a colour sequence are read one at a time, not as
// numbers: "10" is a 1 (bright) and then a 0 (reset), and ESC[m alone
// changes nothing. That is the colour such a name has always shown.
void ApplyColourSequence(const uint8_t* parameters, size_t count) {
  unsigned attribute = Console.attribute;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = parameters[i];
    if (c == '0') {
      attribute = kStartAttribute;
    } else if (c == '1') {
      attribute |= 0x08;
    } else if (c == '5') {
      attribute |= 0x80;
    } else if ((c == '3' || c == '4') && i + 1 < count && IsDigit(parameters[i + 1])) {
      const int index = AnsiDigitIndex(parameters[++i]);
      if (index < 0) continue;
      attribute = c == '3' ? (attribute & ~0x07u) | static_cast<unsigned>(index)
                           : (attribute & ~0x70u) | (static_cast<unsigned>(index) << 4);
    }
  }
  ApplyAttribute(static_cast<uint8_t>(attribute));
}

// An escape sequence the writer doesn't act on reaches the terminal as text:
// its ESC counts as an ordinary character and the bytes after it are read
// again, from the replay buffer rather than by recursion, so that no text
// can make the writer's stack deep.
void PassSequenceAsText(const uint8_t* sequence, size_t length) {
  AddToRun(sequence[0]);
  // The bytes come from the input or from the replay itself, which is
  // consumed at least as far: they always fit in front of what is left.
  Console.replayStart -= length - 1;
  memmove(Console.replay + Console.replayStart, sequence + 1, length - 1);
}

// ESC[nA, B, C, D: up, down, right or left by n, stopping at the screen's
// edges.
void MoveCursorBy(uint8_t direction, int n) {
  const int columns = direction == 'C' ? n : (direction == 'D' ? -n : 0);
  const int rows = direction == 'B' ? n : (direction == 'A' ? -n : 0);
  MoveCursor(Clamp(Console.screen.column + columns, 1, Console.screen.columns),
             Clamp(Console.screen.row + rows, 1, Console.screen.rows));
}

void ActOnSequence(const uint8_t* sequence, size_t length) {
  const uint8_t final = sequence[length - 1];
  const uint8_t* parameters = sequence + 2;
  const size_t count = length > 3 ? length - 3 : 0;
  const int n = SequenceNumber(parameters, count, 0);
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      MoveCursorBy(final, n);
      break;
    case 'H': {
      const int column = SequenceNumber(parameters, count, 1);
      if (n <= Console.screen.rows && column <= Console.screen.columns && n >= 1 && column >= 1)
        MoveCursor(column, n);
      break;
    }
    case 'J':
      if (n != 2) break;
      if (Commanding()) SendString("\x1b[H\x1b[2J");
      Console.screen.column = 1;
      Console.screen.row = 1;
      break;
    case 'K':
      if (Commanding()) SendString("\x1b[K");
      break;
    case 'h':
      break;  // setting a terminal mode: swallowed, neither acted on nor shown
    case 'm':
      if (length >= 2 && sequence[1] == '[') ApplyColourSequence(parameters, count);
      break;
    default:
      PassSequenceAsText(sequence, length);
      break;
  }
}

void HandleByte(uint8_t c) {
  if (Console.escapeLength > 0) {
    Console.escape[Console.escapeLength++] = c;
    const bool full = Console.escapeLength == kEscapeCapacity;
    if (IsSequenceByte(c) && !full) return;
    const size_t length = Console.escapeLength;
    Console.escapeLength = 0;
    if (IsSequenceByte(c)) {
      PassSequenceAsText(Console.escape, length);  // too long to be a sequence
    } else {
      ActOnSequence(Console.escape, length);
    }
    return;
  }
  switch (c) {
    case '\n':
      PlaceRun();
      ConsoleLineEnd();
      break;
    case '\r':
      PlaceRun();
      CarriageReturn();
      break;
    case '\b':
      PlaceRun();
      Backspace();
      break;
    case '\t':
      PlaceRun();
      Tab();
      break;
    case kEsc:
      PlaceRun();
      Console.escape[0] = kEsc;
      Console.escapeLength = 1;
      break;
    default:
      AddToRun(c);
      break;
  }
}

// One byte of console text, then whatever it made to be read again.
void HandleInput(uint8_t c) {
  HandleByte(c);
  while (Console.replayStart < kEscapeCapacity) HandleByte(Console.replay[Console.replayStart++]);
}

const TextActions kConsoleActions = {ConsoleWrite, ConsoleWrite, nullptr};

// The one change of mode: a terminal handed back (the run went on in the
// background) gets plain text from then on, as a run in the background
// writes it. The writer's own text places itself.
void FollowTerminal() {
  if (Commanding() && Console.handedBack != nullptr && Console.handedBack()) {
    Console.screen.mode = kPlainOnTerminal;
  }
  Console.pastEdge = false;
}

void NextRow() {
  if (Console.screen.row < Console.screen.rows) ++Console.screen.row;
}

// One byte of another writer's text, as the terminal places it.
void FollowByte(uint8_t byte) {
  ConsoleScreen& screen = Console.screen;
  const bool pastEdge = Console.pastEdge;
  Console.pastEdge = false;
  switch (byte) {
    case '\r':
      screen.column = 1;
      break;
    case '\n':
      NextRow();
      break;
    case '\b':
      if (screen.column > 1) --screen.column;
      break;
    case '\t':
      screen.column = NextTabStop(screen);
      break;
    default:
      if (pastEdge) {
        screen.column = 1;
        NextRow();
      }
      if (screen.column < screen.columns) {
        ++screen.column;
      } else {
        Console.pastEdge = true;
      }
      break;
  }
}

}  // namespace

void ConsoleAttach(const ConsoleScreen& screen, ConsoleSink sink, ConsoleHandedBack handedBack) {
  Console.screen = screen;
  Console.screen.column = Clamp(screen.column, 1, screen.columns);
  Console.screen.row = Clamp(screen.row, 1, screen.rows);
  Console.attribute = kStartAttribute;
  Console.sink = sink;
  Console.handedBack = handedBack;
  // Line ends are the writer's own: the text for the terminal holds none.
  Console.text = FreshTerminalText(TerminalTextRule{true, screen.utf8, false});
  Console.outputCount = 0;
  Console.escapeLength = 0;
  Console.replayStart = kEscapeCapacity;
  Console.runLength = 0;
  Console.pastEdge = false;
  StdOutputText.descriptor = 1;
  StdOutputText.mode = kTextWriting;
  StdOutputText.fill = 0;
  StdOutputText.actions = &kConsoleActions;
}

void ConsoleStartTerminal(bool homeCursor) {
  FollowTerminal();
  if (!Commanding()) return;
  if (homeCursor) {
    SendString("\x1b[H");
    FlushOutput();
    Console.screen.column = 1;
    Console.screen.row = 1;
  }
  if (Console.screen.colours) SendString("\x1b[m");
  FlushOutput();
}

void ConsoleFlush() {
  EndText();
  FlushOutput();
}

void ConsoleFollowText(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) FollowByte(bytes[i]);
}

void SetTextColor(uint8_t color) {
  FollowTerminal();
  const unsigned attribute = (color & 0x0Fu) | (Console.attribute & 0x70u) | (color > 15 ? 0x80u : 0u);
  ApplyAttribute(static_cast<uint8_t>(attribute));
  FlushOutput();
}

void ConsoleWrite(TextFile& file) {
  FollowTerminal();
  const uint8_t* text = file.buffer;
  size_t left = file.fill;
  file.fill = 0;
  // Taken in pieces of 255 bytes, a text's own unit, and the run of each
  // piece placed at its end: the wrap of a long text falls where it
  // always has.
  while (left > 0) {
    const size_t piece = left < kPieceSize ? left : kPieceSize;
    // cppcheck-suppress knownConditionTrueFalse ; piece is 1 to 255 here
    for (size_t i = 0; i < piece; ++i) HandleInput(text[i]);
    PlaceRun();  // at the end of every piece
    text += piece;
    left -= piece;
  }
  FlushOutput();
}
