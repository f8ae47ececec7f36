// Runs stopped at any moment and continued in the foreground or the
// background, by a job-control shell or by hand: a run continued in the
// background writes plain text and leaves the shell its settings, one
// continued in the foreground ends with the terminal as it found it, and
// time spent stopped counts against no wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/end_to_end.h"
#include "programs/terminal_screens.h"
#include "support/test_util.h"

namespace {

using namespace std::chrono_literals;

using JobControlTest = EndToEndTest;

// Two runs of the rejection and the acceptance program started together as
// one job of a job-control shell, each with its outfile locked by the test
// until the job goes on: the one whose turn it is waits for its outfile's
// lock (raw mode set, its reply read) when Ctrl-Z, typed 300 ms after the
// reply, stops the job, and the other waits for the turn. At `continued`
// the test lets go of the outfiles and the leader gives `command`.
TerminalScript StoppedTogether(const When& continued, const TerminalEvent& command, HeldLocks& outfiles,
                               const std::string& work) {
  outfiles.Hold(work + "/out0.txt");
  outfiles.Hold(work + "/out1.txt");
  TerminalScript script = Script()
                              .At(AfterReply(300ms), TypeKeys("\x1a"))
                              .At(continued, Call([&outfiles] { outfiles.Release(); }))
                              .At(continued, command);
  script.session = TerminalSession::kForegroundJob;
  script.command = Together({ProgramPath(kDeliverables[0].program), ProgramPath(kDeliverables[2].program)});
  script.replyRow = 5;
  return script;
}

// SIGSTOP, which a run can't catch, in the middle of its reply wait.
// Continued with bg, the run writes the rest as plain text (no escape byte
// after the continue) and leaves the settings the shell set while it was
// stopped. Continued with fg it asks no more and reads the reply given
// then, and ends with the terminal as it found it before its raw mode:
// whether the shell put its own settings back at the stop, or nobody
// touched the terminal and the run finds its own raw settings at the
// continue, which are never the ones to put back.
TEST_F(JobControlTest, RunStoppedBySigstopInItsReplyWait) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp);
  const TerminalScript stoppedAtTheQuery = Script().At(AfterQuery(), SendSignal(SIGSTOP));
  const struct {
    const char* what;
    TerminalSession session;
    bool inTheBackground;
    TerminalScript script;
  } cases[] = {
      {"bg", TerminalSession::kForegroundJob, true,
       stoppedAtTheQuery.NeverAnswer().At(AfterStop(), Background())},
      {"fg", TerminalSession::kForegroundJob, false,
       stoppedAtTheQuery.At(AfterStop(), Foreground()).At(AfterContinue(), Answer())},
      {"continued without a shell", TerminalSession::kLeader, false,
       stoppedAtTheQuery.At(AfterStop(), Continue()).At(AfterContinue(), Answer())},
  };
  for (const auto& c : cases) {
    TerminalScript script = c.script;
    script.session = c.session;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
    EXPECT_TRUE(run.stopped) << c.what;
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(ReadFile(Work("out.txt")), notice) << c.what;
    if (c.inTheBackground) {
      EXPECT_EQ(run.receivedAfterContinue, OnTerminal(Banner(d) + notice)) << c.what;
      EXPECT_TRUE(run.shellSettingsKept) << c.what;
    } else {
      EXPECT_EQ(run.received, kQuery + kDefault + NoticeRun(d)) << c.what;
      EXPECT_TRUE(run.settingsRestored) << c.what;
    }
    EXPECT_EQ(run.leftInput, "") << c.what;
  }
}

// SIGSTOP in the reply wait, then `kill %1` from the shell, back at its
// prompt with its line editor's settings: SIGTERM, then SIGCONT. The run
// ends by SIGTERM from the background, and leaves the terminal the
// settings the shell set: what a run puts back from behind another
// foreground is only ever its own raw mode.
TEST_F(JobControlTest, RunStoppedBySigstopAndTerminatedLeavesTheShellItsSettings) {
  const Deliverable& d = kDeliverables[0];
  TerminalScript script =
      Script().NeverAnswer().At(AfterQuery(), SendSignal(SIGSTOP)).At(AfterStop(), Terminate());
  script.session = TerminalSession::kForegroundJob;
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(run.receivedAfterContinue, "");
  EXPECT_TRUE(run.shellSettingsKept);
}

// Two runs stopped together with Ctrl-Z, one in its turn and one waiting
// for it, continued with bg: neither commands the terminal from the
// background. The one waiting for the turn takes it there without raw
// mode and without a query, both write plain text, and nothing is left in
// the terminal's input.
TEST_F(JobControlTest, RunsStoppedTogetherAndContinuedInTheBackgroundWritePlainText) {
  REQUIRE_ZONE();
  for (int round = 0; round < 6; ++round) {
    const std::string what = "round " + std::to_string(round);
    HeldLocks outfiles;
    const TerminalRun run =
        RunOnTerminal("", {}, StoppedTogether(AfterStop(), Background(), outfiles, work_));
    EXPECT_TRUE(run.stopped) << what;
    EXPECT_EQ(run.exitStatus, 0) << what;
    EXPECT_EQ(run.queries, 1u) << what;
    EXPECT_EQ(run.receivedAfterContinue.find('\x1b'), std::string::npos) << what << run.receivedAfterContinue;
    EXPECT_EQ(ReadFile(Work("out0.txt")), Notice(kDeliverables[0], "NEW.SEG", kNewStamp)) << what;
    EXPECT_EQ(ReadFile(Work("out1.txt")), Notice(kDeliverables[2], "NEW.SEG", kNewStamp)) << what;
    EXPECT_TRUE(run.shellSettingsKept) << what;
    EXPECT_EQ(run.leftInput, "") << what;
  }
}

// The same two runs stopped with Ctrl-Z and continued with fg three seconds
// later, longer than a run waits for its turn: the time stopped doesn't
// count, so the waiting run goes on waiting and takes its own turn once the
// other ends, with its own query and its own whole screen.
TEST_F(WaitTest, TimeStoppedDoesntCountAgainstTheWaitForTheTurn) {
  REQUIRE_ZONE();
  const Deliverable& rejection = kDeliverables[0];
  const Deliverable& acceptance = kDeliverables[2];
  std::vector<std::string> screens = {kDefault + NoticeRun(rejection), kDefault + NoticeRun(acceptance)};
  std::sort(screens.begin(), screens.end());
  for (int round = 0; round < 2; ++round) {
    const std::string what = "round " + std::to_string(round);
    HeldLocks outfiles;
    const TerminalRun run =
        RunOnTerminal("", {}, StoppedTogether(AfterStop(3s), Foreground(), outfiles, work_));
    EXPECT_TRUE(run.stopped) << what;
    EXPECT_EQ(run.exitStatus, 0) << what;
    EXPECT_EQ(run.queries, 2u) << what;
    std::string before;
    std::vector<std::string> pieces = PiecesAfterQueries(run.received, &before);
    std::sort(pieces.begin(), pieces.end());
    EXPECT_EQ(before, "") << what;
    EXPECT_EQ(pieces, screens) << what;
    EXPECT_EQ(ReadFile(Work("out0.txt")), Notice(rejection, "NEW.SEG", kNewStamp)) << what;
    EXPECT_EQ(ReadFile(Work("out1.txt")), Notice(acceptance, "NEW.SEG", kNewStamp)) << what;
    EXPECT_TRUE(run.settingsRestored) << what;
    EXPECT_EQ(run.leftInput, "") << what;
  }
}

using JobControlEachProgramTest = EachProgramTest;

// A run stopped by SIGSTOP at its question, whose terminal another program
// changed meanwhile in something raw mode leaves alone (the interrupt key,
// IXANY), ends with the settings it found and that change, whether it ends
// normally or by a signal that came while it was stopped.
TEST_P(JobControlEachProgramTest, ChangeMadeWhileStoppedBySigstopStays) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const struct {
    const char* what;
    SettingsChange change;
    int signal;  // sent while stopped; 0: none
  } cases[] = {
      {"the interrupt key set to ^A", ControlCharacter(VINTR, 1), 0},
      {"IXANY set", FlagsOn(&termios::c_iflag, IXANY), 0},
      {"the interrupt key set to ^A, then SIGHUP", ControlCharacter(VINTR, 1), SIGHUP},
      {"IXANY set, then SIGTERM", FlagsOn(&termios::c_iflag, IXANY), SIGTERM},
  };
  for (const auto& c : cases) {
    TerminalScript script = Script()
                                .At(AfterQuery(), Stop())
                                .At(AfterStop(), ChangeSettings(c.change))
                                .At(AfterStop(), c.signal != 0 ? SendSignal(c.signal) : Call([] {}))
                                .At(AfterStop(50ms), Continue())
                                .At(AfterContinue(), Answer());
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
    struct termios expected = run.settingsBefore;
    c.change(expected);
    EXPECT_EQ(SettingsDifference(expected, run.settingsAfter), "") << c.what;
    EXPECT_TRUE(run.stopped) << c.what;
    EXPECT_EQ(run.signal, c.signal) << c.what;
    if (c.signal == 0) {
      EXPECT_EQ(run.exitStatus, 0) << c.what;
      EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp)) << c.what;
    }
    EXPECT_EQ(run.leftInput, "") << c.what;
  }
}

// Ctrl-Z typed right after the question, on a line whose answers take
// 300 ms: the stop waits for the answer, so while the run is stopped
// nothing of it waits in the terminal's input and the settings are the
// ones it found; continued with fg it ends with its notice. Ctrl-C before
// the Ctrl-Z ends the run by SIGINT once the answer is in, and it doesn't
// stop.
TEST_P(JobControlEachProgramTest, CtrlZWhileTheAnswerIsOnItsWayWaitsForIt) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const struct {
    const char* what;
    std::string keys;
    bool stops;
    int signal;
  } cases[] = {
      {"Ctrl-Z", "\x1a", true, 0},
      {"Ctrl-C, then Ctrl-Z", "\x03\x1a", false, SIGINT},
  };
  for (const auto& c : cases) {
    TerminalScript script = Script()
                                .AnswerLate(300ms)
                                .At(AfterQuery(50ms), TypeKeys(c.keys))
                                .At(AfterStop(), NoteWhileStopped())
                                .At(AfterStop(), Foreground());
    script.session = TerminalSession::kForegroundJob;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
    EXPECT_EQ(run.stopped, c.stops) << c.what;
    EXPECT_EQ(run.signal, c.signal) << c.what;
    if (c.stops) {
      EXPECT_EQ(run.inputWaitingWhileStopped, 0) << c.what << ": the answer waits for the shell";
      EXPECT_EQ(SettingsDifference(run.settingsBefore, run.settingsWhileStopped), "") << c.what;
      EXPECT_EQ(run.exitStatus, 0) << c.what;
      EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp)) << c.what;
      RecordProperty(std::string("ctrl_z_to_stop_ms_") + d.program,
                     std::to_string(run.keysToStopMilliseconds));
    }
    EXPECT_TRUE(run.settingsRestored) << c.what;
    EXPECT_EQ(run.leftInput, "") << c.what;
  }
}

INSTANTIATE_FOR_EACH_PROGRAM(JobControlEachProgramTest);

}  // namespace
