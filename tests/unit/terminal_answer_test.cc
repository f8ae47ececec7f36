// The question and the answer's wait through a fake terminal: whatever the
// terminal does, the wait ends by its bound and takes the whole answer when
// it comes; a signal that ends the run meanwhile waits for the answer.
#include "console/terminal_answer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "console/raw_mode.h"
#include "console/terminal_settings.h"
#include "fake_terminal.h"

namespace {

constexpr int kBound = 1000;
const std::string kAnswer = "\x1b[5;1R";

struct AnswerCase {
  const char* what;
  std::function<void(FakeTerminal&)> terminal;  // what the terminal does; the question went at 1000
  std::string got;                              // what the wait takes
  int64_t endsAt;                               // when the wait ends
  int endedBy = 0;                              // the signal that ended the run then
};

void CheckAnswers(const AnswerCase* cases, size_t count, bool ownDescriptor) {
  for (size_t i = 0; i < count; ++i) {
    const AnswerCase& c = cases[i];
    const std::string what =
        std::string(c.what) + (ownDescriptor ? "" : ", through descriptor 1 under the timer");
    FakeTerminalInPlace fake;
    fake->ownDescriptor = ownDescriptor;
    ASSERT_EQ(EnterRawMode(1), kRawModeSet);
    c.terminal(*fake);
    OpenAnswerDescriptor();
    uint8_t answer[256];
    const size_t n = AskTerminal("\x1b[6n", 4, answer, sizeof answer, kBound);
    EXPECT_EQ(fake->asked, "\x1b[6n") << what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), n), c.got) << what;
    EXPECT_EQ(fake->clock, c.endsAt) << what;
    EXPECT_LE(fake->clock, 1000 + kBound) << what;
    EXPECT_EQ(fake->timerReads > 0, !ownDescriptor && !c.got.empty()) << what;
    EXPECT_EQ(fake->endedBy, c.endedBy) << what;
    if (c.endedBy != 0) {
      EXPECT_TRUE(SameAttributes(fake->settingsAtEnd, CookedSettings())) << what << ": put back first";
      EXPECT_EQ(fake->taken, fake->input.size()) << what << ": nothing of the answer left";
      EXPECT_EQ(fake->endedAt, c.endsAt) << what << ": ended once the wait was over";
    }
    LeaveRawMode();
  }
}

const AnswerCase kAnswerCases[] = {
    {"an answer at once", [](FakeTerminal& f) { f.Type(1000, kAnswer); }, kAnswer, 1000},
    {"an answer late, as over a network", [](FakeTerminal& f) { f.Type(1400, kAnswer); }, kAnswer, 1400},
    {"an answer in two pieces",
     [](FakeTerminal& f) {
       f.Type(1005, "\x1b[5;");
       f.Type(1200, "1R");
     },
     kAnswer, 1200},
    {"no answer: the wait ends by its bound", [](FakeTerminal&) {}, "", 2000},
    {"an answer after the bound is left for whoever reads next",
     [](FakeTerminal& f) { f.Type(2500, kAnswer); }, "", 2000},
    {"keys typed after the answer are left", [](FakeTerminal& f) { f.Type(1010, kAnswer + "ls\r"); }, kAnswer,
     1010},
    {"a wait interrupted by a signal goes on",
     [](FakeTerminal& f) {
       f.waitFailures = {-EINTR};
       f.Type(1100, kAnswer);
     },
     kAnswer, 1100},
    {"a wait without memory for a moment goes on",
     [](FakeTerminal& f) {
       f.waitFailures = {-ENOMEM, -ENOMEM};
       f.Type(1100, kAnswer);
     },
     kAnswer, 1100},
    {"a wait that fails for good (the terminal hung up) ends at once",
     [](FakeTerminal& f) {
       f.waitFailures = {-EIO};
       f.Type(1100, kAnswer);
     },
     "", 1000},
    {"a stop meanwhile, continued in the foreground: the wait goes on",
     [](FakeTerminal& f) {
       f.events.emplace(1100, [&f] { f.Send(SIGTSTP); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300},
    {"a stop meanwhile, continued in the background: the wait ends there",
     [](FakeTerminal& f) {
       f.events.emplace(1100, [&f] {
         f.whileStopped = [&f] { f.inForeground = false; };
         f.Send(SIGTSTP);
       });
       f.Type(1300, kAnswer);
     },
     "", 1100},
    {"Ctrl-C while the answer is on its way: the run ends by it once the answer is in",
     [](FakeTerminal& f) {
       f.events.emplace(1020, [&f] { f.Send(SIGINT); });
       f.Type(1100, kAnswer);
     },
     kAnswer, 1100, SIGINT},
    {"SIGTERM and then SIGHUP while the answer is on its way: the first ends the run once the answer is in",
     [](FakeTerminal& f) {
       f.events.emplace(1020, [&f] { f.Send(SIGTERM); });
       f.events.emplace(1030, [&f] { f.Send(SIGHUP); });
       f.Type(1100, kAnswer);
     },
     kAnswer, 1100, SIGTERM},
    {"a signal and no answer: the run ends by it at the wait's bound",
     [](FakeTerminal& f) { f.events.emplace(1020, [&f] { f.Send(SIGTERM); }); }, "", 2000, SIGTERM},
    {"a signal, then a stop and fg, then the answer: the run ends by it once the answer is in",
     [](FakeTerminal& f) {
       f.events.emplace(1020, [&f] { f.Send(SIGINT); });
       f.events.emplace(1050, [&f] { f.Send(SIGTSTP); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300, SIGINT},
};

TEST(TerminalAnswer, WaitTakesTheWholeAnswerAndEndsByItsBound) {
  CheckAnswers(kAnswerCases, std::size(kAnswerCases), true);
  CheckAnswers(kAnswerCases, std::size(kAnswerCases), false);
}

// Read failures differ by descriptor: the run's own is never blocking, so
// another reader that took the byte first gives EAGAIN, which passes.
TEST(TerminalAnswer, ReadFailuresThatMayPassAreTriedAgainAndOthersEndTheWait) {
  const AnswerCase cases[] = {
      {"another reader took the byte first",
       [](FakeTerminal& f) {
         f.readFailures = {-EAGAIN};
         f.Type(1000, kAnswer);
       },
       kAnswer, 1000},
      {"a read that fails for good",
       [](FakeTerminal& f) {
         f.readFailures = {-EIO};
         f.Type(1000, kAnswer);
       },
       "", 1000},
  };
  CheckAnswers(cases, std::size(cases), true);
}

// The timer's SIGALRM is the run's own; one sent from elsewhere during the
// timed read is sent again once the caller's action is back, and acts then:
// it ends the run once the answer is in.
TEST(TerminalAnswer, AlarmFromElsewhereDuringTheTimedReadIsNotLost) {
  FakeTerminalInPlace fake;
  fake->ownDescriptor = false;
  ASSERT_EQ(EnterRawMode(1), kRawModeSet);
  OpenAnswerDescriptor();
  fake->Type(1500, kAnswer);
  fake->events.emplace(1200, [&] { fake->Send(SIGALRM); });
  uint8_t answer[256];
  EXPECT_EQ(AskTerminal("\x1b[6n", 4, answer, sizeof answer, kBound), kAnswer.size());
  EXPECT_EQ(fake->endedBy, SIGALRM);
  EXPECT_EQ(fake->endedAt, 1500);
  EXPECT_EQ(fake->taken, fake->input.size());
  EXPECT_TRUE(SameAttributes(fake->settingsAtEnd, CookedSettings()));
}

// A fault of the run's own code can't wait for the answer: the system would
// end the run without its handler.
TEST(TerminalAnswer, FaultsAreNotHeldForTheAnswer) {
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) {
    FakeTerminalInPlace fake;
    ASSERT_EQ(EnterRawMode(1), kRawModeSet);
    OpenAnswerDescriptor();
    fake->Type(1500, kAnswer);
    fake->events.emplace(1200, [&] { fake->Send(fault); });
    uint8_t answer[256];
    AskTerminal("\x1b[6n", 4, answer, sizeof answer, kBound);
    EXPECT_EQ(fake->endedBy, fault);
    EXPECT_EQ(fake->endedAt, 1200) << fault;
    EXPECT_TRUE(SameAttributes(fake->settingsAtEnd, CookedSettings())) << fault;
  }
}

// The answer is read through a descriptor of the run's own only where the
// terminal's name opens that very terminal and a descriptor stays free for
// the run's files; otherwise through descriptor 1 under the timer, and a
// descriptor opened for nothing is closed again before the turn is taken.
TEST(TerminalAnswer, OwnDescriptorOnlyForTheSameTerminalWithRoomBesideIt) {
  const struct {
    const char* what;
    void (*arrange)(FakeTerminal&);
    bool own;
    bool closed;
  } cases[] = {
      {"the name opens the terminal, with room beside it", [](FakeTerminal&) {}, true, false},
      {"no name opens", [](FakeTerminal& f) { f.ownDescriptor = false; }, false, false},
      {"the name opens another device now",
       [](FakeTerminal& f) { f.terminalOf[FakeTerminal::kNamedDescriptor] = 2; }, false, true},
      {"the name opens no terminal at all",
       [](FakeTerminal& f) { f.terminalOf.erase(FakeTerminal::kNamedDescriptor); }, false, true},
      {"no descriptor would stay free for the run's files", [](FakeTerminal& f) { f.roomBeside = false; },
       false, true},
  };
  for (const auto& c : cases) {
    FakeTerminalInPlace fake;
    c.arrange(*fake);
    ASSERT_EQ(EnterRawMode(1), kRawModeSet) << c.what;
    OpenAnswerDescriptor();
    EXPECT_EQ(fake->closed, c.closed ? std::vector<int>{FakeTerminal::kNamedDescriptor} : std::vector<int>{})
        << c.what;
    fake->Type(1100, kAnswer);
    uint8_t answer[256];
    EXPECT_EQ(AskTerminal("\x1b[6n", 4, answer, sizeof answer, kBound), kAnswer.size()) << c.what;
    EXPECT_EQ(fake->timerReads > 0, !c.own) << c.what;
    LeaveRawMode();
  }
}

// A question that can't be written gets no answer to wait for; a signal
// before the question ends the run at once.
TEST(TerminalAnswer, NoWaitWithoutAQuestion) {
  FakeTerminalInPlace fake;
  fake->questionFails = true;
  ASSERT_EQ(EnterRawMode(1), kRawModeSet);
  OpenAnswerDescriptor();
  uint8_t answer[256];
  EXPECT_EQ(AskTerminal("\x1b[6n", 4, answer, sizeof answer, kBound), 0u);
  EXPECT_EQ(fake->clock, 1000);
  fake->Send(SIGTERM);
  EXPECT_EQ(fake->endedBy, SIGTERM);
}

}  // namespace
