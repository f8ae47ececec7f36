#include "console/console_decision.h"

namespace {

// The outfile's text by what it is and how the console writes.
TerminalTextRule OutfileRule(const ConsoleFacts& facts, ConsoleMode mode) {
  TerminalTextRule rule = {};
  if (facts.outfile != OutfileOnTerminal::kOtherTerminal && facts.outfile != OutfileOnTerminal::kOwnTerminal)
    return rule;
  rule.shown = true;
  rule.utf8 = facts.utf8;
  // Raw mode translates nothing: the terminal itself would send CR LF.
  rule.crLineEnds =
      facts.outfile == OutfileOnTerminal::kOwnTerminal && mode == kTerminalText && facts.raw == kRawModeSet;
  return rule;
}

// How the console writes and whether it asks, into `decision`, as far as
// the facts go; what to look at next, or kDecided.
ConsoleStep DecideWriting(const ConsoleFacts& facts, ConsoleDecision& decision) {
  decision.mode = kPlainText;
  if (facts.terminal == kNotTerminal) return ConsoleStep::kDecided;
  decision.mode = kPlainOnTerminal;
  // A dumb terminal, such as an editor's shell buffer, neither answers a
  // question nor understands cursor movement.
  if (facts.terminal != kTerminal || facts.dumbTerminal) return ConsoleStep::kDecided;
  if (!facts.foregroundLooked) return ConsoleStep::kLookAtForeground;
  if (!facts.inForeground) return ConsoleStep::kDecided;
  if (!facts.turnTried) return ConsoleStep::kTakeTurn;
  if (facts.turn == kTurnNotTaken) return ConsoleStep::kDecided;
  if (!facts.rawTried) return ConsoleStep::kEnterRawMode;
  if (facts.raw == kRawModeInBackground || facts.handedBack) return ConsoleStep::kDecided;
  decision.mode = kTerminalText;
  decision.colours = !facts.coloursOff;
  // Raw mode refused: the cursor is homed unasked.
  if (facts.raw != kRawModeSet) return ConsoleStep::kDecided;
  if (!facts.questionLooked) return ConsoleStep::kLookBeforeAsking;
  // Asked only where the answer can reach the run alone; keys typed ahead,
  // which would spoil it, belong to the program that reads next.
  decision.ask = facts.sameTerminal && facts.readable && !facts.inputWaiting;
  return ConsoleStep::kDecided;
}

}  // namespace

ConsoleDecision DecideConsole(const ConsoleFacts& facts) {
  ConsoleDecision decision = {};
  decision.utf8 = facts.utf8;
  decision.next = DecideWriting(facts, decision);
  decision.outfile = OutfileRule(facts, decision.mode);
  return decision;
}
