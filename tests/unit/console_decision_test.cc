// What the console decides from the facts about standard output and the
// run: every rule as a row, without a terminal.
#include "console/console_decision.h"

#include <gtest/gtest.h>

namespace {

// A run on its own terminal with everything looked at and everything in
// its favour: terminal text, colours, the question.
ConsoleFacts OnItsTerminal() {
  // Value-initialised, so each fact not set below is false or zero: no dumb terminal, colours not
  // off, no input waiting, not handed back. The outfile fact keeps its zero value too, which the
  // first row expects to give an outfile that isn't shown.
  ConsoleFacts facts = {};
  facts.outputKind = kCharacterDevice;
  facts.terminal = kTerminal;
  facts.utf8 = true;
  // The looked and tried flags are set along with their answers. With a flag left false,
  // DecideConsole asks for that step instead of returning kDecided, and the first check of each
  // row would fail.
  facts.foregroundLooked = facts.inForeground = true;
  facts.turnTried = true;
  facts.turn = kTurnTaken;
  facts.rawTried = true;
  facts.raw = kRawModeSet;
  facts.questionLooked = facts.sameTerminal = facts.readable = true;
  return facts;
}

// One row: a single departure from the favourable facts, then the decision expected for it. The
// lambdas capture nothing, so they convert to the plain function pointer.
struct DecisionCase {
  const char* what;
  void (*facts)(ConsoleFacts&);  // what differs from OnItsTerminal
  ConsoleMode mode;
  bool colours, ask;
  // Defaulted so that rows about other rules can stop after `ask`; they still check that no
  // outfile is shown.
  bool outfileShown = false, outfileCrLf = false;
};

TEST(ConsoleDecision, EveryRuleOfTheConsole) {
  const DecisionCase cases[] = {
      {"its own terminal", [](ConsoleFacts&) {}, kTerminalText, true, true},
      {"a file, a pipe, a closed descriptor: plain text",
       [](ConsoleFacts& f) {
         f.outputKind = kRegularFile;
         f.terminal = kNotTerminal;
       },
       kPlainText, false, false},
      {"a status that can't be read, and no terminal either",
       [](ConsoleFacts& f) {
         f.outputKind = kUnknownFile;
         f.terminal = kNotTerminal;
       },
       kPlainText, false, false},
      {"a terminal whose settings can't be read", [](ConsoleFacts& f) { f.terminal = kUnreadableTerminal; },
       kPlainOnTerminal, false, false},
      {"TERM=dumb", [](ConsoleFacts& f) { f.dumbTerminal = true; }, kPlainOnTerminal, false, false},
      {"NO_COLOR: terminal text without colours", [](ConsoleFacts& f) { f.coloursOff = true; }, kTerminalText,
       false, true},
      {"in the background, or not the controlling terminal", [](ConsoleFacts& f) { f.inForeground = false; },
       kPlainOnTerminal, false, false},
      {"another run held the turn past the wait", [](ConsoleFacts& f) { f.turn = kTurnNotTaken; },
       kPlainOnTerminal, false, false},
      {"a terminal that takes no lock: no turns, terminal text", [](ConsoleFacts& f) { f.turn = kNoTurns; },
       kTerminalText, true, true},
      {"found in the background when raw mode was to be set",
       [](ConsoleFacts& f) { f.raw = kRawModeInBackground; }, kPlainOnTerminal, false, false},
      {"raw mode refused: terminal text, the cursor homed unasked",
       [](ConsoleFacts& f) { f.raw = kRawModeRefused; }, kTerminalText, true, false},
      {"continued in the background since raw mode", [](ConsoleFacts& f) { f.handedBack = true; },
       kPlainOnTerminal, false, false},
      {"keys typed ahead: no question", [](ConsoleFacts& f) { f.inputWaiting = true; }, kTerminalText, true,
       false},
      {"descriptor 1 write-only: no question", [](ConsoleFacts& f) { f.readable = false; }, kTerminalText,
       true, false},
      {"descriptor 0 another terminal or a file: no question",
       [](ConsoleFacts& f) { f.sameTerminal = false; }, kTerminalText, true, false},
      {"outfile on the terminal the run holds raw: CR LF",
       [](ConsoleFacts& f) { f.outfile = OutfileOnTerminal::kOwnTerminal; }, kTerminalText, true, true, true,
       true},
      {"outfile on another terminal: the display rule, line ends as they are",
       [](ConsoleFacts& f) { f.outfile = OutfileOnTerminal::kOtherTerminal; }, kTerminalText, true, true,
       true, false},
      {"outfile a file: its bytes as they are",
       [](ConsoleFacts& f) { f.outfile = OutfileOnTerminal::kNotATerminal; }, kTerminalText, true, true,
       false, false},
      {"outfile on its terminal, which the run doesn't hold raw (TERM=dumb)",
       [](ConsoleFacts& f) {
         // The raw fact is still kRawModeSet from OnItsTerminal, yet no CR LF is expected: the
         // dumb terminal outranks it. The outfile is shown all the same, since it does go to a
         // terminal.
         f.dumbTerminal = true;
         f.outfile = OutfileOnTerminal::kOwnTerminal;
       },
       kPlainOnTerminal, false, false, true, false},
      {"outfile on its terminal, raw mode refused",
       [](ConsoleFacts& f) {
         // The counterpart of the dumb row: here the mode stays kTerminalText and still no CR LF
         // is expected. Neither the mode nor the raw fact settles the line ends by itself.
         f.raw = kRawModeRefused;
         f.outfile = OutfileOnTerminal::kOwnTerminal;
       },
       kTerminalText, true, false, true, false},
      {"outfile on its terminal, continued in the background since",
       [](ConsoleFacts& f) {
         // Raw mode was set earlier and `raw` still says so; handedBack overrides it for the mode,
         // the question and the line ends.
         f.handedBack = true;
         f.outfile = OutfileOnTerminal::kOwnTerminal;
       },
       kPlainOnTerminal, false, false, true, false},
  };
  for (const DecisionCase& c : cases) {
    // Built anew for each row, so one row's change can't leak into the next.
    ConsoleFacts facts = OnItsTerminal();
    c.facts(facts);
    const ConsoleDecision decision = DecideConsole(facts);
    EXPECT_EQ(decision.next, ConsoleStep::kDecided) << c.what;
    EXPECT_EQ(decision.mode, c.mode) << c.what;
    EXPECT_EQ(decision.colours, c.colours) << c.what;
    EXPECT_EQ(decision.ask, c.ask) << c.what;
    // No row changes facts.utf8, so it has to come through as true even where the mode is plain.
    EXPECT_EQ(decision.utf8, true) << c.what;
    EXPECT_EQ(decision.outfile.shown, c.outfileShown) << c.what;
    // Compared with outfileShown on purpose: with facts.utf8 true, the outfile's flag is expected
    // only where the display rule applies, and false for a file.
    EXPECT_EQ(decision.outfile.utf8, c.outfileShown) << c.what;
    EXPECT_EQ(decision.outfile.crLineEnds, c.outfileCrLf) << c.what;
  }
}

// Each fact past the first is asked for only where the decision needs it:
// a run that commands no terminal looks at no more.
TEST(ConsoleDecision, LooksFurtherOnlyWhereTheDecisionNeedsIt) {
  // Only the kind of output and the terminal are known at first; every later fact has to be asked
  // for.
  ConsoleFacts facts = {};
  facts.outputKind = kCharacterDevice;
  facts.terminal = kTerminal;
  // The order matters: each step is expected only once the ones before it have been answered.
  const ConsoleStep steps[] = {ConsoleStep::kLookAtForeground, ConsoleStep::kTakeTurn,
                               ConsoleStep::kEnterRawMode, ConsoleStep::kLookBeforeAsking};
  for (const ConsoleStep step : steps) {
    EXPECT_EQ(DecideConsole(facts).next, step);
    const ConsoleFacts all = OnItsTerminal();
    // The answer must be favourable as well as given. Looked at but not in the foreground would
    // settle on kPlainOnTerminal, and the turn would never be asked for.
    if (step == ConsoleStep::kLookAtForeground) facts.foregroundLooked = facts.inForeground = true;
    if (step == ConsoleStep::kTakeTurn) facts.turnTried = true, facts.turn = all.turn;
    if (step == ConsoleStep::kEnterRawMode) facts.rawTried = true, facts.raw = all.raw;
    // sameTerminal and readable stay false: having looked is enough to finish, whatever was found.
    if (step == ConsoleStep::kLookBeforeAsking) facts.questionLooked = true;
  }
  EXPECT_EQ(DecideConsole(facts).next, ConsoleStep::kDecided);
  ConsoleFacts redirected = {};
  redirected.outputKind = kFifo;
  redirected.terminal = kNotTerminal;
  EXPECT_EQ(DecideConsole(redirected).next, ConsoleStep::kDecided);
  ConsoleFacts dumb = facts;
  // Reopens the first step of the loop above in a copy of the finished facts, so that kDecided has
  // to come from the dumb terminal and not from a foreground already looked at.
  dumb.foregroundLooked = false;
  dumb.dumbTerminal = true;
  EXPECT_EQ(DecideConsole(dumb).next, ConsoleStep::kDecided)
      << "no foreground, turn or raw mode for a dumb one";
}

}  // namespace
