#include "console/console_session.h"

#include <string.h>

#include "base/locale.h"
#include "base/platform.h"
#include "base/run_files.h"
#include "console/console.h"
#include "console/raw_mode.h"
#include "console/terminal_answer.h"
#include "console/terminal_calls.h"
#include "console/terminal_turn.h"

namespace {

constexpr int kReplyWaitMilliseconds = 1000;
constexpr int kTurnWaitMilliseconds = 2000;
constexpr size_t kReplyCapacity = 256;
constexpr int kLargestScreen = 255;  // the model's column and row are 8-bit

// Plain text on the 80 by 25 model screen, from its top-left corner.
constexpr ConsoleScreen kPlainScreen = {
    .mode = kPlainText, .utf8 = false, .colours = true, .columns = 80, .rows = 25, .column = 1, .row = 1};

void WriteToStandardOutput(const uint8_t* bytes, size_t count) {
  SysWrite(1, bytes, count);  // console output never fails the run
}

// Standard output's status, looked at twice where the first look fails: a
// failure may pass, and an unknown standard output costs a regular outfile.
bool StandardOutputStatus(FileStatus* status) {
  for (int look = 0; look < 2; ++look) {
    if (SysFileStatus(1, status) == 0) return true;
  }
  status->kind = kUnknownFile;
  return false;
}

// Standard output's file decides whether it can be a terminal at all, so a
// redirected run asks no more; the outfile is compared with it, by the one
// status read of it. Where that status can't be read, the terminal
// question decides.
TerminalAnswer LookAtStandardOutput() {
  FileStatus status;
  TerminalAnswer answer = kNotTerminal;
  if (!StandardOutputStatus(&status) || status.kind == kCharacterDevice) answer = SysAskTerminal(1);
  NoteStandardOutput(status, answer);
  return answer;
}

// The run holds its terminal raw from EnterRawMode on, unless it was
// continued in the background since.
bool RawModeHeld() { return !TerminalHandedBack(); }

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
  if (Terminal.windowSize(1, &columns, &rows) && columns >= 1 && columns <= kLargestScreen && rows >= 1 &&
      rows <= kLargestScreen) {
    screen.columns = columns;
    screen.rows = rows;
  }
}

// The run commands the terminal only when it is in the foreground, the
// terminal understands commands, its settings can be had, and the run's
// turn on it comes in time (another run may hold it, stopped or stuck).
bool MayCommandTheTerminal(TerminalAnswer answer) {
  if (answer != kTerminal || !InTerminalForeground(1) || DumbTerminal()) return false;
  OpenAnswerDescriptor();
  switch (TakeTerminalTurn(kTurnWaitMilliseconds)) {
    case kTurnTaken:
      NoteTurnHeld();
      return true;
    case kNoTurns:
      return true;
    case kTurnNotTaken:
      break;
  }
  return false;
}

// The query is written to descriptor 0 and answered as input on descriptor
// 1. Only when both are the same terminal and descriptor 1 can be read, so
// that the reply can't reach another program; only when no input is
// waiting: keys typed ahead belong to the program that reads next, and
// would spoil the reply; and only while the terminal is still the run's (a
// run continued in the background since its raw mode asks nothing).
bool AskCursorPosition(int* column, int* row) {
  if (!Terminal.sameTerminal(0, 1) || !Terminal.openForReadingToo(1) || SysInputWaiting(1)) return false;
  if (TerminalHandedBack()) return false;
  uint8_t reply[kReplyCapacity];
  const size_t count = AskTerminal("\x1b[6n", 4, reply, sizeof reply, kReplyWaitMilliseconds);
  return count > 0 && ParsePositionReply(reply, count, column, row);
}

}  // namespace

void ConsoleStartup() {
  ConsoleScreen screen = kPlainScreen;
  const TerminalAnswer answer = LookAtStandardOutput();
  if (answer == kNotTerminal) {
    ConsoleAttach(screen, WriteToStandardOutput);
    return;
  }
  screen.mode = kPlainOnTerminal;
  screen.utf8 = LocaleIsUtf8();
  if (!MayCommandTheTerminal(answer)) {
    ConsoleAttach(screen, WriteToStandardOutput);
    return;
  }
  screen.mode = kTerminalText;
  screen.colours = ColoursWanted();
  TakeWindowSize(screen);
  // Found in the background by now, the run has handed the terminal back
  // and the writer writes plain text; raw mode refused, the cursor is homed
  // unasked.
  const RawModeResult raw = EnterRawMode(1);
  if (raw == kRawModeSet) NoteRawModeHeld(RawModeHeld);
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
