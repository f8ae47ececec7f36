// The answer's wait through a fake terminal: whatever the terminal does,
// the wait ends by its bound, and takes the whole answer when it comes.
#include "console/terminal_answer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>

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
};

void CheckAnswers(const AnswerCase* cases, size_t count, bool ownDescriptor) {
  for (size_t i = 0; i < count; ++i) {
    const AnswerCase& c = cases[i];
    const std::string what = std::string(c.what) + (ownDescriptor ? "" : ", through descriptor 1 under the timer");
    FakeTerminalInPlace fake;
    fake->ownDescriptor = ownDescriptor;
    ASSERT_EQ(EnterRawMode(1), kRawModeSet);
    c.terminal(*fake);
    OpenAnswerDescriptor();
    uint8_t answer[256];
    const size_t n = ReadTerminalAnswer(answer, sizeof answer, kBound);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), n), c.got) << what;
    EXPECT_EQ(fake->clock, c.endsAt) << what;
    EXPECT_LE(fake->clock, 1000 + kBound) << what;
    EXPECT_EQ(fake->timerReads > 0, !ownDescriptor && !c.got.empty()) << what;
    LeaveRawMode();
  }
}

const AnswerCase kAnswerCases[] = {
    {"an answer at once", [](FakeTerminal& f) { f.Type(1000, kAnswer); }, kAnswer, 1000},
    {"an answer late, as over a network", [](FakeTerminal& f) { f.Type(1400, kAnswer); }, kAnswer, 1400},
    {"an answer in two pieces", [](FakeTerminal& f) {
       f.Type(1005, "\x1b[5;");
       f.Type(1200, "1R");
     },
     kAnswer, 1200},
    {"no answer: the wait ends by its bound", [](FakeTerminal&) {}, "", 2000},
    {"an answer after the bound is left for whoever reads next", [](FakeTerminal& f) { f.Type(2500, kAnswer); }, "",
     2000},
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
    {"a wait that fails for good (the terminal hung up) ends at once", [](FakeTerminal& f) {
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
      {"a read that fails for good", [](FakeTerminal& f) {
         f.readFailures = {-EIO};
         f.Type(1000, kAnswer);
       },
       "", 1000},
  };
  CheckAnswers(cases, std::size(cases), true);
}

// The timer's SIGALRM is the run's own; one sent from elsewhere during the
// timed read is sent again once the caller's action is back, and acts then.
TEST(TerminalAnswer, AlarmFromElsewhereDuringTheTimedReadIsNotLost) {
  FakeTerminalInPlace fake;
  fake->ownDescriptor = false;
  ASSERT_EQ(EnterRawMode(1), kRawModeSet);
  OpenAnswerDescriptor();
  fake->Type(1500, kAnswer);
  fake->events.emplace(1200, [&] { fake->Send(SIGALRM); });
  uint8_t answer[256];
  ReadTerminalAnswer(answer, sizeof answer, kBound);
  EXPECT_EQ(fake->endedBy, SIGALRM);
  EXPECT_TRUE(SameAttributes(fake->settingsAtEnd, CookedSettings()));
}

}  // namespace
