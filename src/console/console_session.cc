#include "console/console_session.h"

#include <string.h>

#include "base/locale.h"
#include "base/platform.h"
#include "base/run_files.h"
#include "console/console.h"
#include "console/console_decision.h"
#include "console/raw_mode.h"
#include "console/signal_handlers.h"
#include "console/terminal_answer.h"
#include "console/terminal_calls.h"
#include "console/terminal_file.h"
#include "console/terminal_turn.h"

namespace {

constexpr size_t kReplyCapacity = 256;

// Plain text on the 80 by 25 model screen, from its top-left corner.
constexpr ConsoleScreen kPlainScreen = {.mode = kPlainText,
                                        .utf8 = false,
                                        .colours = true,
                                        .columns = kPlainColumns,
                                        .rows = kPlainRows,
                                        .column = 1,
                                        .row = 1};

// What the session found at the start, for the outfile's decision later.
ConsoleFacts Facts;

void WriteToStandardOutput(const uint8_t* bytes, size_t count) {
  System.write(1, bytes, count);  // console output never fails the run
}

// Standard output's status, looked at twice where the first look fails: a
// failure may pass, and an unknown standard output costs a regular outfile.
bool StandardOutputStatus(FileStatus* status) {
  for (int look = 0; look < 2; ++look) {
    if (System.fileStatus(1, status) == 0) return true;
  }
  status->kind = kUnknownFile;
  return false;
}

bool Set(const char* name) {
  const char* value = System.environment(name);
  return value != nullptr && value[0] != '\0';
}

bool Says(const char* name, const char* expected) {
  const char* value = System.environment(name);
  return value != nullptr && strcmp(value, expected) == 0;
}

// What the environment says of a terminal, looked at once some text is to
// reach one.
void LookAtEnvironment(ConsoleFacts& facts) {
  if (facts.environmentLooked) return;
  facts.environmentLooked = true;
  facts.dumbTerminal = Says("TERM", "dumb");
  facts.coloursOff = Set("NO_COLOR");
  facts.utf8 = LocaleIsUtf8();
}

// The facts every run looks at. Standard output's file decides whether it
// can be a terminal at all, so a redirected run asks no more; the outfile
// is compared with it by the one status read of it (run_files.h).
ConsoleFacts LookAtStandardOutput() {
  ConsoleFacts facts = {};
  FileStatus status;
  const bool known = StandardOutputStatus(&status);
  facts.outputKind = status.kind;
  facts.terminal = !known || status.kind == kCharacterDevice ? Terminal.askTerminal(1) : kNotTerminal;
  NoteStandardOutput(status, facts.terminal);
  if (facts.terminal != kNotTerminal) LookAtEnvironment(facts);
  return facts;
}

// The answer's own descriptor is opened first: once the turn is held, no
// descriptor of the terminal may be closed.
TurnResult TakeTurn() {
  OpenAnswerDescriptor();
  const TurnResult turn = TakeTerminalTurn(kTurnWaitMilliseconds);
  if (turn == kTurnTaken) NoteTurnHeld();
  return turn;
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

// Looks at what the decision asks for next, or takes the step it asks.
void LookFurther(ConsoleStep step, ConsoleFacts& facts, ConsoleScreen& screen) {
  switch (step) {
    case ConsoleStep::kLookAtForeground:
      facts.foregroundLooked = true;
      facts.inForeground = InTerminalForeground(1);
      break;
    case ConsoleStep::kTakeTurn:
      facts.turnTried = true;
      facts.turn = TakeTurn();
      break;
    case ConsoleStep::kEnterRawMode:
      TakeWindowSize(screen);
      facts.rawTried = true;
      facts.raw = EnterRawMode(1);
      break;
    case ConsoleStep::kLookBeforeAsking:
      // The question goes to descriptor 0 and is answered as input on
      // descriptor 1.
      facts.questionLooked = true;
      facts.sameTerminal = Terminal.sameTerminal(0, 1);
      facts.readable = Terminal.openForReadingToo(1);
      facts.inputWaiting = Terminal.inputWaiting(1);
      facts.handedBack = TerminalHandedBack();
      break;
    case ConsoleStep::kDecided:
      break;
  }
}

bool AskCursorPosition(int* column, int* row) {
  uint8_t reply[kReplyCapacity];
  const size_t count = AskTerminal("\x1b[6n", 4, reply, sizeof reply, kReplyWaitMilliseconds);
  return count > 0 && ParsePositionReply(reply, count, column, row);
}

// What the outfile open in `file` is to the terminal. Which terminal it is
// matters only where the run holds standard output's raw.
OutfileOnTerminal WhatTheOutfileIs(const TextFile& file, ConsoleMode mode) {
  if (file.descriptor == 1) {
    return Facts.terminal == kNotTerminal ? OutfileOnTerminal::kNotATerminal
                                          : OutfileOnTerminal::kOwnTerminal;
  }
  if (file.status.kind != kCharacterDevice || Terminal.askTerminal(file.descriptor) == kNotTerminal)
    return OutfileOnTerminal::kNotATerminal;
  if (mode == kTerminalText && Terminal.sameTerminal(file.descriptor, 1))
    return OutfileOnTerminal::kOwnTerminal;
  return OutfileOnTerminal::kOtherTerminal;
}

}  // namespace

void ConsoleStartup() {
  ConsoleScreen screen = kPlainScreen;
  Facts = LookAtStandardOutput();
  ConsoleDecision decision = DecideConsole(Facts);
  while (decision.next != ConsoleStep::kDecided) {
    LookFurther(decision.next, Facts, screen);
    decision = DecideConsole(Facts);
  }
  screen.mode = decision.mode;
  screen.utf8 = decision.utf8;
  screen.colours = decision.colours;
  int column = 0, row = 0;
  const bool reported = decision.ask && AskCursorPosition(&column, &row);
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

void ConsoleTakeOutfile(TextFile& file) {
  Facts.handedBack = TerminalHandedBack();
  Facts.outfile = WhatTheOutfileIs(file, DecideConsole(Facts).mode);
  if (Facts.outfile != OutfileOnTerminal::kNotATerminal) LookAtEnvironment(Facts);
  const ConsoleDecision decision = DecideConsole(Facts);
  if (decision.outfile.shown) WriteAsTerminalText(file, decision.outfile);
}
