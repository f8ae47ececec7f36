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
  int stops = 0;                                // stops taken, each once the answer was in
  bool handedBack = false;                      // continued in the background
  bool bySigstop = false;  // stopped by SIGSTOP, which can't wait: raw, the answer on its way (a known limit)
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
    // At every stop: the settings put back, nothing of the answer left.
    const auto shell = fake->whileStopped;
    bool answerLeft = false, rawWhileStopped = false;
    fake->whileStopped = [&] {
      answerLeft = answerLeft || fake->taken < fake->input.size();
      rawWhileStopped = rawWhileStopped || !SameAttributes(fake->settings, CookedSettings());
      if (shell) shell();
    };
    OpenAnswerDescriptor();
    uint8_t answer[256];
    const size_t n = AskTerminal("\x1b[6n", 4, answer, sizeof answer, kBound);
    EXPECT_EQ(fake->asked, "\x1b[6n") << what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), n), c.got) << what;
    EXPECT_EQ(fake->clock, c.endsAt) << what;
    EXPECT_LE(fake->clock, 1000 + kBound) << what;
    EXPECT_EQ(fake->timerReads > 0, !ownDescriptor && !c.got.empty()) << what;
    EXPECT_EQ(fake->endedBy, c.endedBy) << what;
    EXPECT_EQ(fake->stops, c.stops) << what;
    EXPECT_EQ(answerLeft, c.bySigstop) << what << ": stopped with the answer on its way";
    EXPECT_EQ(rawWhileStopped, c.bySigstop) << what << ": stopped raw";
    EXPECT_EQ(TerminalHandedBack(), c.handedBack) << what;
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
    {"Ctrl-Z while the answer is on its way: the stop waits for it, then fg",
     [](FakeTerminal& f) {
       f.events.emplace(1100, [&f] { f.Send(SIGTSTP); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300, 0, 1},
    {"Ctrl-Z while the answer is on its way, then bg: the stop waits for it, and the run lets go",
     [](FakeTerminal& f) {
       f.whileStopped = [&f] { f.inForeground = false; };
       f.events.emplace(1100, [&f] { f.Send(SIGTSTP); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300, 0, 1, true},
    {"SIGTTIN and SIGTTOU wait for the answer as Ctrl-Z does",
     [](FakeTerminal& f) {
       f.events.emplace(1100, [&f] { f.Send(SIGTTIN); });
       f.events.emplace(1110, [&f] { f.Send(SIGTTOU); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300, 0, 1},
    {"a stop and no answer: taken at the wait's bound",
     [](FakeTerminal& f) { f.events.emplace(1100, [&f] { f.Send(SIGTSTP); }); }, "", 2000, 0, 1},
    {"a continue while the stop is held cancels it (bg said before the run stopped)",
     [](FakeTerminal& f) {
       f.events.emplace(1100, [&f] { f.Send(SIGTSTP); });
       f.events.emplace(1150, [&f] { f.Send(SIGCONT); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300},
    {"Ctrl-C then Ctrl-Z while the answer is on its way: the run ends by SIGINT and doesn't stop",
     [](FakeTerminal& f) {
       f.events.emplace(1020, [&f] { f.Send(SIGINT); });
       f.events.emplace(1050, [&f] { f.Send(SIGTSTP); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300, SIGINT},
    {"Ctrl-Z then SIGTERM while the answer is on its way: the run ends by SIGTERM and doesn't stop",
     [](FakeTerminal& f) {
       f.events.emplace(1020, [&f] { f.Send(SIGTSTP); });
       f.events.emplace(1050, [&f] { f.Send(SIGTERM); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300, SIGTERM},
    {"SIGSTOP meanwhile, continued in the foreground: the wait goes on",
     [](FakeTerminal& f) {
       f.events.emplace(1100, [&f] { f.StopAndContinue(); });
       f.Type(1300, kAnswer);
     },
     kAnswer, 1300, 0, 1, false, true},
    {"SIGSTOP meanwhile, continued in the background: the wait ends there",
     [](FakeTerminal& f) {
       f.whileStopped = [&f] { f.inForeground = false; };
       f.events.emplace(1100, [&f] { f.StopAndContinue(); });
       f.Type(1300, kAnswer);
     },
     "", 1100, 0, 1, true, true},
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

// A caller that blocked SIGALRM and whose own timer (one it set before it
// started the run, which an exec keeps) went off meanwhile has it pending
// still after the run: the timed read, which lets SIGALRM through for the
// read alone, doesn't take it for its own tick.
TEST(TerminalAnswer, CallersPendingAlarmStaysPendingThroughTheTimedRead) {
  FakeTerminalInPlace fake;
  fake->ownDescriptor = false;
  sigaddset(&fake->mask, SIGALRM);
  fake->Send(SIGALRM, SI_KERNEL);
  ASSERT_EQ(EnterRawMode(1), kRawModeSet);
  OpenAnswerDescriptor();
  fake->Type(1100, kAnswer);
  uint8_t answer[256];
  EXPECT_EQ(AskTerminal("\x1b[6n", 4, answer, sizeof answer, kBound), kAnswer.size());
  LeaveRawMode();
  EXPECT_EQ(fake->endedBy, 0);
  EXPECT_EQ(sigismember(&fake->pending, SIGALRM), 1);
  EXPECT_TRUE(SameAttributes(fake->settings, CookedSettings()));
}

// A SIGALRM from elsewhere at any call of the wait through descriptor 1
// under the timer, however late (a slow system, a tracer's delay: the clock
// past the wait's bound), and however it came (kill, the kernel for a
// caller's alarm or a tracer, sigqueue), ends the run by SIGALRM once the
// answer is in, the terminal put back first: the timer's own says it is.
TEST(TerminalAnswer, AlarmFromElsewhereAtEveryCallOfTheTimedReadEndsTheRun) {
  // The wait's calls, counted on a run that nothing disturbs.
  const auto ask = [](FakeTerminal& f, const std::function<void(const char*, int)>& hook) {
    f.ownDescriptor = false;
    EXPECT_EQ(EnterRawMode(1), kRawModeSet);
    OpenAnswerDescriptor();
    f.Type(1100, kAnswer);
    const int first = f.calls;
    if (hook) f.beforeCall = [first, hook](const char* call, int count) { hook(call, count - first); };
    uint8_t answer[256];
    AskTerminal("\x1b[6n", 4, answer, sizeof answer, kBound);
    f.beforeCall = nullptr;
    return f.calls - first;
  };
  int calls = 0;
  {
    FakeTerminalInPlace fake;
    calls = ask(*fake, nullptr);
    LeaveRawMode();
  }
  EXPECT_GT(calls, 30) << "the timed read's calls, byte by byte";
  for (const int code : {SI_USER, SI_KERNEL, SI_QUEUE})
    for (const int64_t late : {0, 2000}) {
      for (int at = 1; at <= calls; ++at) {
        FakeTerminalInPlace fake;
        ask(*fake, [&](const char*, int count) {
          if (count != at) return;
          fake->clock += late;
          fake->Send(SIGALRM, code);
        });
        const std::string what = "SIGALRM (code " + std::to_string(code) + ") " + std::to_string(late) +
                                 " ms late at call " + std::to_string(at);
        EXPECT_EQ(fake->endedBy, SIGALRM) << what;
        EXPECT_TRUE(SameAttributes(fake->settingsAtEnd, CookedSettings())) << what;
        EXPECT_TRUE(fake->asked.empty() || fake->taken == fake->input.size()) << what << ": the answer left";
        LeaveRawMode();
      }
    }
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
