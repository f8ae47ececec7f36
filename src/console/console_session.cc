#include "console/console_session.h"

#include <string.h>

#include "console/console.h"
#include "console/display_filter.h"
#include "console/platform.h"
#include "console/terminal.h"
#include "console/text_file.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kReplyWaitMilliseconds = 1000;
constexpr int kTurnWaitMilliseconds = 2000;
constexpr size_t kReplyCapacity = 256;
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kLargestScreen = 255;  // the model's column and row are 8-bit

// Plain text on the model screen, from its top-left corner.
constexpr ConsoleScreen kPlainScreen = {
    .columns = kDefaultColumns,
    .rows = kDefaultRows,
    .column = 1,
    .row = 1,
    .redirected = true,
    .shown = false,
    .utf8 = false,
    .colours = true,
};

void WriteToStandardOutput(const uint8_t* bytes, size_t count) {
  SysWrite(1, bytes, count);  // console output never fails the run
}

// Standard output's file decides whether it can be a terminal at all, so a
// redirected run asks no more; the outfile is compared with it. Where its
// status can't be read, the terminal question decides.
TerminalAnswer StandardOutputAnswer() {
  FileStatus status;
  if (SysFileStatus(1, &status) == 0) {
    NoteStandardOutput(status);
    if (status.kind != kCharacterDevice) return kNotTerminal;
  }
  return AskTerminal(1);
}

// A dumb terminal, such as an editor's shell buffer, neither answers a
// query nor understands cursor movement.
bool DumbTerminal() {
  const char* term = SysEnvironment("TERM");
  return term != nullptr && strcmp(term, "dumb") == 0;
}

bool ColoursWanted() {
  const char* noColour = SysEnvironment("NO_COLOR");
  return noColour == nullptr || noColour[0] == '\0';
}

// Sizes the 8-bit model can't follow count as unreported.
void TakeWindowSize(ConsoleScreen& screen) {
  int columns = 0, rows = 0;
  if (TerminalWindowSize(1, &columns, &rows) && columns >= 1 && columns <= kLargestScreen && rows >= 1 &&
      rows <= kLargestScreen) {
    screen.columns = columns;
    screen.rows = rows;
  }
}

// The query is written to descriptor 0 and answered as input on descriptor
// 1. Only when both are the same terminal and descriptor 1 can be read, so
// that the reply can't reach another program; only when no input is
// waiting: keys typed ahead belong to the program that reads next, and
// would spoil the reply; and only while the terminal is still the run's (a
// run continued in the background since its raw mode asks nothing).
bool AskCursorPosition(int* column, int* row) {
  if (!SameTerminal(0, 1) || !OpenForReadingToo(1) || SysInputWaiting(1)) return false;
  if (TerminalHandedBack() || SysWrite(0, "\x1b[6n", 4) != 4) return false;
  uint8_t reply[kReplyCapacity];
  const size_t count = ReadTerminalReply(reply, sizeof reply, kReplyWaitMilliseconds);
  return count > 0 && ParsePositionReply(reply, count, column, row);
}

}  // namespace

void ConsoleStartup() {
  ConsoleScreen screen = kPlainScreen;
  const TerminalAnswer answer = StandardOutputAnswer();
  if (answer == kNotTerminal) {
    ConsoleAttach(screen, WriteToStandardOutput);
    return;
  }
  screen.shown = true;
  screen.utf8 = LocaleIsUtf8();
  // A run in the background of its terminal neither stops on it nor draws
  // over the screen of the job in front; a terminal whose settings can't be
  // read can't be set either; and a run whose turn doesn't come in time
  // (another run holds the terminal, stopped or stuck) writes as one in
  // the background.
  if (answer != kTerminal || !InTerminalForeground(1) || DumbTerminal() ||
      !TakeTerminalTurn(kTurnWaitMilliseconds)) {
    ConsoleAttach(screen, WriteToStandardOutput);
    return;
  }
  screen.redirected = false;
  screen.colours = ColoursWanted();
  TakeWindowSize(screen);
  // In the background by now, the terminal is handed back and the writer
  // writes plain text; raw mode refused, the cursor is homed unasked.
  const RawModeResult raw = EnterRawMode(1);
  int column = 0, row = 0;
  const bool reported = raw == kRawModeSet && AskCursorPosition(&column, &row);
  if (reported) {
    screen.column = column;
    screen.row = row;
  }
  ConsoleAttach(screen, WriteToStandardOutput, TerminalHandedBack);
  ConsoleStartTerminal(!reported);
}

void ConsoleShutdown() {
  ConsoleFlush();
  LeaveRawMode();
}

bool ParsePositionReply(const uint8_t* bytes, size_t count, int* column, int* row) {
  // The reply starts at the first ESC, or at the first byte followed by
  // '[': either will do, so a reply whose ESC went astray still reads.
  size_t start = 0;
  for (;; ++start) {
    if (start + 6 > count) return false;
    if (bytes[start] == kEsc || bytes[start + 1] == '[') break;
  }
  start += 2;
  const size_t end = count - start < 16 ? count : start + 16;
  size_t separator = start;
  while (separator < end && bytes[separator] != ';') ++separator;
  if (separator == end) return false;
  size_t last = separator + 1;
  while (last < end && bytes[last] != 'R') ++last;
  // A number that doesn't read as decimal counts as 0.
  const auto decimal = [bytes](size_t from, size_t to) {
    int value = 0;
    for (size_t i = from; i < to; ++i) {
      if (bytes[i] < '0' || bytes[i] > '9') return 0;
      value = (value * 10 + (bytes[i] - '0')) % 256;
    }
    return from < to ? value : 0;
  };
  *row = decimal(start, separator);
  *column = decimal(separator + 1, last);
  return *column != 0;
}
