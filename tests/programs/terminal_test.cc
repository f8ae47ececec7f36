// The built programs on a pseudo-terminal that the test plays: raw mode, the
// cursor-position query, colours and line ends as the terminal receives them,
// and every end of a run, a signal's included, leaving the terminal as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text_file.h"
#include "programs/end_to_end.h"
#include "programs/terminal_screens.h"
#include "support/test_util.h"

namespace {

using namespace std::chrono_literals;

// Fills the pipe of a FIFO that a reader holds open, so that the next
// write to it waits for the reader; the number of bytes put in.
size_t FillPipe(const std::string& fifo) {
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer < 0) return 0;
  const std::string page(4096, '.');
  size_t filled = 0;
  for (long put; (put = write(writer, page.data(), page.size())) > 0;) filled += static_cast<size_t>(put);
  while (write(writer, ".", 1) == 1) ++filled;
  close(writer);
  return filled;
}

// Whether process `pid` has the file of `target` open.
bool HasOpen(pid_t pid, const struct stat& target) {
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    struct stat found = {};
    if (stat(entry.path().c_str(), &found) == 0 && found.st_dev == target.st_dev &&
        found.st_ino == target.st_ino) {
      return true;
    }
  }
  return false;
}

// Names that would command a terminal, and how a terminal must show them:
// the cursor report request (the terminal would type its answer into the
// next program), a window title, hiding the cursor, a shift to another
// character set, and the cursor report request again as an 8-bit CSI, as
// an encoded C1 control and, harmless, as the last byte of a character.
const struct {
  std::string name;
  std::string shown;
} kCommandingNames[] = {
    {"\x1b[6n.SEG", "?[6n.SEG"},
    {"\x1b]0;title\x07.SEG", "?]0;title?.SEG"},
    {"\x1b[?25l.SEG", "?[?25l.SEG"},
    {"\x0e.SEG", "?.SEG"},
    {"\x9b"
     "6n.SEG",
     "?6n.SEG"},
    {"\xc2\x9b"
     "6n.SEG",
     "??6n.SEG"},
    {"\xe2\x80\x9b.SEG", "\xe2\x80\x9b.SEG"},
};

using TerminalTest = EndToEndTest;

// Copies of the programs of `deliverables` that the unprivileged user can
// run, in the directory `bin`; their paths.
std::vector<std::string> UnprivilegedCopies(const std::string& bin,
                                            const std::vector<Deliverable>& deliverables) {
  std::filesystem::create_directories(bin);
  chmod(bin.c_str(), 0755);
  std::vector<std::string> paths;
  for (const Deliverable& d : deliverables) {
    paths.push_back(bin + "/" + d.program);
    std::filesystem::copy_file(ProgramPath(d.program), paths.back(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return paths;
}

// The terminal-mode runs that cost little, on every deliverable.
using TerminalModeTest = EachProgramTest;

// The environment of the runs without any locale setting.
std::vector<std::string> WithoutLocale(std::vector<std::string> environment) {
  std::erase_if(environment, [](const std::string& variable) {
    return variable.starts_with("LC_ALL=") || variable.starts_with("LC_CTYPE=") ||
           variable.starts_with("LANG=");
  });
  return environment;
}

TEST_F(TerminalTest, UsageWithTheCursorReportedAboveTheBottomRow) {
  for (const Deliverable& d : kDeliverables) {
    TerminalScript script;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {}, script);
    EXPECT_EQ(run.received, kQuery + kDefault + UsageRun(d, kCrLf, kDownOne)) << d.program;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.settingsRestored) << d.program;
  }
}

// Only a controlling terminal has a foreground: on a terminal that isn't
// the run's controlling terminal (a session without one; a run started with
// setsid from an interactive shell, whose session controls the terminal)
// the run can't know who else reads it, and writes as a run in the
// background does: plain text under the display rule, no raw mode, no
// question, no turn. The settings are never touched, and the notice is
// whole.
TEST_F(TerminalTest, TerminalThatIsNotTheRunsControllingTerminalGetsPlainText) {
  REQUIRE_ZONE();
  if (access("/usr/bin/setsid", X_OK) != 0) GTEST_SKIP() << "setsid is not installed";
  const Deliverable& d = kDeliverables[0];
  const std::string name = "\x1b[6n.SEG";
  Segment(name, kNewTime);
  const struct {
    const char* what;
    TerminalSession session;
    std::vector<std::string> command;
  } cases[] = {
      {"a session without a controlling terminal", TerminalSession::kNoControllingTerminal, {}},
      {"setsid -w from a job-control shell's foreground",
       TerminalSession::kForegroundJob,
       {"/usr/bin/setsid", "-w", ProgramPath(d.program), name, "%o", "out.txt"}},
  };
  for (const auto& c : cases) {
    TerminalScript script;
    script.session = c.session;
    script.command = c.command;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {name, "%o", "out.txt"}, script);
    EXPECT_EQ(run.queries, 0u) << c.what;
    EXPECT_EQ(run.received, OnTerminal(Banner(d) + Notice(d, "?[6n.SEG", kNewStamp))) << c.what;
    EXPECT_TRUE(run.settingsKeptAtFirstOutput) << c.what;
    EXPECT_TRUE(run.settingsRestored) << c.what;
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, name, kNewStamp)) << c.what;
  }
}

TEST_F(TerminalTest, UsageWithTheCursorReportedOnTheBottomRow) {
  const Deliverable& d = kDeliverables[2];
  TerminalScript script;
  script.replyRow = 24;
  const TerminalRun run = RunOnTerminal(d.program, {}, script);
  EXPECT_EQ(run.received, kQuery + kDefault + UsageRun(d, kLfCr, kLfCr));
  EXPECT_TRUE(run.settingsRestored);
}

TEST_F(WaitTest, SilentTerminalGetsTheCursorHomedAfterTheWait) {
  const Deliverable& d = kDeliverables[0];
  const TerminalScript script = Script().NeverAnswer();
  const TerminalRun run = RunOnTerminal(d.program, {"a"}, script);
  EXPECT_EQ(run.received, kQuery + kHome + kDefault + UsageRun(d, kCrLf, kDownOne));
  EXPECT_GE(run.milliseconds, 1000);
  EXPECT_TRUE(run.settingsRestored);
}

TEST_P(TerminalModeTest, NoticeIsEchoedInWhiteAndTheColourStays) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  TerminalScript script;
  script.replyRow = 3;
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "NEW.SEG", "out.txt"}, script);
  const std::string banner = ColouredBanner(d, kCrLf, kDownOne);
  std::string notice = Notice(d, "NEW.SEG", kNewStamp, "NEW.SEG", kNewStamp);
  notice.replace(notice.find('\n'), 1, kCrLf);
  notice.replace(notice.size() - 1, 1, kCrLf);
  // No rendition reset at the end: the terminal keeps white.
  EXPECT_EQ(run.received, kQuery + kDefault + banner + kWhiteAgain + notice);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.settingsRestored);
}

TEST_P(TerminalModeTest, OpenFailureStaysYellowAndRestoresTheTerminal) {
  const Deliverable& d = GetParam();
  TerminalScript script;
  script.replyRow = 24;
  const TerminalRun run = RunOnTerminal(d.program, {"MISSING.SEG", "%o", "out.txt"}, script);
  const std::string banner = ColouredBanner(d, kLfCr, kLfCr);
  EXPECT_EQ(run.received, kQuery + kDefault + banner + "Error opening segment file : MISSING.SEG" + kLfCr);
  EXPECT_EQ(run.exitStatus, kErrorFileNotFound);
  EXPECT_TRUE(run.settingsRestored);
}

TEST_P(TerminalModeTest, FailureStopRestoresTheTerminalBeforeItsReport) {
  const Deliverable& d = GetParam();
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "/dev/full"}, TerminalScript{});
  EXPECT_EQ(run.exitStatus, kErrorWriteFailed);
  EXPECT_TRUE(run.settingsRestored);
  // The terminal's own output processing is back: the report's line feeds
  // arrive as CR LF, and the report holds no colour sequence.
  const size_t report = run.received.find("Runtime error 101 at 0x");
  ASSERT_NE(report, std::string::npos) << run.received;
  EXPECT_EQ(run.received.find('\x1b', report), std::string::npos);
  EXPECT_EQ(run.received.substr(report + 31, 4), "\r\n  ");
}

// A signal while the run waits for the reply ends it by that signal, with
// the terminal's settings put back first: every signal whose default action
// ends a process, the real-time ones included. Ctrl-C still works in raw
// mode. The terminal answers late, as over a network link (100 ms), and
// the run ends once the answer is in, so none of it is left for the shell;
// a fault of the run's own kind (SIGSEGV, SIGTRAP) can't wait, and ends it
// at once. (The lowest real-time signals are the C library's own: musl
// keeps one more than glibc, so the table starts above them.)
TEST_P(TerminalModeTest, SignalThatEndsTheRunRestoresTheTerminalFirst) {
  const struct {
    int signal;
    std::string keys;
    bool waitsForTheAnswer = true;
  } cases[] = {
      {SIGTERM, ""},    {SIGHUP, ""},      {SIGINT, ""},       {SIGQUIT, ""},      {SIGSEGV, "", false},
      {SIGINT, "\x03"}, {SIGQUIT, "\x1c"}, {SIGPWR, ""},       {SIGSYS, ""},       {SIGTRAP, "", false},
      {SIGIO, ""},      {SIGSTKFLT, ""},   {SIGRTMIN + 1, ""}, {SIGRTMIN + 8, ""}, {SIGRTMAX, ""},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(strsignal(c.signal)) + (c.keys.empty() ? "" : " typed");
    TerminalScript script = Script().AnswerLate(100ms);
    if (!c.waitsForTheAnswer) script = script.NeverAnswer();
    script = script.At(AfterQuery(), c.keys.empty() ? SendSignal(c.signal) : TypeKeys(c.keys));
    const TerminalRun run = RunOnTerminal(GetParam().program, {"NEW.SEG", "%o", "out.txt"}, script);
    EXPECT_EQ(run.signal, c.signal) << what;
    EXPECT_TRUE(run.settingsRestored) << what;
    EXPECT_EQ(run.leftInput, "") << what;
    if (c.waitsForTheAnswer) {
      EXPECT_GE(run.milliseconds, 100) << what << ": ended before the answer";
    }
    EXPECT_LT(run.milliseconds, 1000) << what;
  }
}

// On a terminal that never answers, a signal during the wait ends the run
// at the wait's bound: one second after the question, not later.
TEST_F(WaitTest, SignalOnASilentTerminalEndsTheRunAtTheWaitsBound) {
  const TerminalScript script = Script().NeverAnswer().At(AfterQuery(), SendSignal(SIGTERM));
  const TerminalRun run = RunOnTerminal(kDeliverables[0].program, {"NEW.SEG", "%o", "out.txt"}, script);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_TRUE(run.settingsRestored);
  EXPECT_GE(run.milliseconds, 900);
  EXPECT_LT(run.milliseconds, 2000);
}

// Ctrl-Z at the question stops the run, once the answer is in, with the
// terminal's settings put back; continued in the foreground it sets raw
// mode again, and the run ends with its notice.
TEST_P(TerminalModeTest, StoppedRunRestoresTheTerminalAndGoesOnAfterwards) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  TerminalScript script = Script().At(AfterQuery(), TypeKeys("\x1a")).At(AfterStop(), Foreground());
  script.session = TerminalSession::kForegroundJob;
  script.replyRow = 5;
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
  EXPECT_TRUE(run.stopped);
  EXPECT_TRUE(run.restoredWhileStopped);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.received, kQuery + kDefault + NoticeRun(d));
  EXPECT_TRUE(run.settingsRestored);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp));
}

// The query goes only where its reply can come back, and takes nothing the
// user typed: keys typed ahead stay for the next program, and without the
// query the cursor is homed at once.
TEST_P(TerminalModeTest, QueryOnlyWhereTheReplyCanComeBack) {
  const Deliverable& d = GetParam();
  const std::string asked = kQuery + kDefault + UsageRun(d, kCrLf, kDownOne);
  const std::string homed = kHome + kDefault + UsageRun(d, kCrLf, kDownOne);
  const struct {
    const char* what;
    TerminalInput input;
    std::string typedAhead;
    bool replyInTwoPieces;
    std::string received;
    std::string leftInput;
    TerminalOutput output = TerminalOutput::kTerminal;
  } cases[] = {
      {"a line typed ahead", TerminalInput::kTerminal, "echo TYPED\r", false, homed, "echo TYPED\n"},
      {"half a line typed ahead", TerminalInput::kTerminal, "echo TYP", false, homed, "echo TYP"},
      {"the reply in two pieces", TerminalInput::kTerminal, "", true, asked, ""},
      {"input from another terminal", TerminalInput::kOtherTerminal, "", false, homed, ""},
      {"input from the terminal, read-only", TerminalInput::kTerminalReadOnly, "", false, homed, ""},
      {"input from /dev/null", TerminalInput::kDevNull, "", false, homed, ""},
      {"output to the terminal, write-only", TerminalInput::kTerminal, "", false, homed, "",
       TerminalOutput::kTerminalWriteOnly},
      {"output to /dev/tty", TerminalInput::kTerminal, "", false, asked, "", TerminalOutput::kDevTty},
  };
  for (const auto& c : cases) {
    TerminalScript script;
    script.input = c.input;
    script.output = c.output;
    script.typedAhead = c.typedAhead;
    script.answer.inTwoPieces = c.replyInTwoPieces;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {}, script);
    EXPECT_EQ(run.received, c.received) << c.what;
    EXPECT_EQ(run.leftInput, c.leftInput) << c.what;
    EXPECT_EQ(run.otherTerminalGot, "") << c.what;
    EXPECT_LT(run.milliseconds, 1000) << c.what;
    EXPECT_TRUE(run.settingsRestored) << c.what;
  }
}

// Started in the background by a job-control shell, a run writes as to a
// file: no raw mode, no query, no colour, and it ends on its own.
TEST_P(TerminalModeTest, BackgroundRunWritesPlainText) {
  REQUIRE_ZONE();
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  const Deliverable& d = GetParam();
  TerminalScript script;
  script.command = InBackground(d.program, {"NEW.SEG", "%o", "out.txt"});
  const TerminalRun run = RunOnTerminal(d.program, {}, script);
  const std::string expected = OnTerminal(Banner(d) + Notice(d, "NEW.SEG", kNewStamp));
  EXPECT_EQ(run.received.substr(0, expected.size()), expected);  // the shell may report the job after it
  EXPECT_EQ(run.received.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.settingsRestored);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp));
}

// With the signal characters off, as a caller may have set them, Ctrl-C is a
// byte like any other: it spoils the reply but signals nobody, and the
// characters stay off afterwards.
TEST_P(TerminalModeTest, SignalKeysTheCallerTurnedOffStayOff) {
  const Deliverable& d = GetParam();
  TerminalScript script = Script().NeverAnswer().At(AfterQuery(), TypeKeys("\x03"));
  script.signalKeysOff = true;
  const TerminalRun run = RunOnTerminal(d.program, {}, script);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.received, kQuery + kHome + kDefault + UsageRun(d, kCrLf, kDownOne));
  EXPECT_TRUE(run.settingsRestored);
}

// Runs started together on one terminal, as a checker that runs its notices
// in parallel starts them, take turns: each asks for the cursor and gets its
// own reply, the bytes from one query to the next are one run's whole
// screen, every run writes its notice, and the terminal ends as it was,
// with nothing left in its input. A silent terminal makes each run wait its
// second in its turn.
TEST_F(TerminalTest, RunsStartedTogetherTakeTurns) {
  REQUIRE_ZONE();
  const struct {
    size_t runs;
    bool answers;
    int rounds;
  } cases[] = {{2, true, 12}, {3, true, 12}, {4, true, 12}, {5, true, 12}, {2, false, 1}};
  for (const auto& c : cases) {
    std::vector<std::string> programs, screens;
    for (size_t i = 0; i < c.runs; ++i) {
      const Deliverable& d = kDeliverables[i % 4];
      programs.push_back(ProgramPath(d.program));
      screens.push_back((c.answers ? "" : kHome) + kDefault + NoticeRun(d));
    }
    std::sort(screens.begin(), screens.end());
    for (int round = 0; round < c.rounds; ++round) {
      const std::string what = std::to_string(c.runs) +
                               (c.answers ? " runs, round " : " runs, silent, round ") +
                               std::to_string(round);
      for (size_t i = 0; i < c.runs; ++i) std::filesystem::remove(Work("out" + std::to_string(i) + ".txt"));
      TerminalScript script;
      script.answer.given = c.answers;
      script.replyRow = 5;
      script.command = Together(programs);
      const TerminalRun run = RunOnTerminal("", {}, script);
      EXPECT_EQ(run.exitStatus, 0) << what;
      EXPECT_EQ(run.queries, c.runs) << what;
      std::string before;
      std::vector<std::string> pieces = PiecesAfterQueries(run.received, &before);
      std::sort(pieces.begin(), pieces.end());
      EXPECT_EQ(before, "") << what;
      EXPECT_EQ(pieces, screens) << what;
      for (size_t i = 0; i < c.runs; ++i) {
        EXPECT_EQ(ReadFile(Work("out" + std::to_string(i) + ".txt")),
                  Notice(kDeliverables[i % 4], "NEW.SEG", kNewStamp))
            << what << ", run " << i;
      }
      EXPECT_TRUE(run.settingsRestored) << what;
      EXPECT_EQ(run.leftInput, "") << what;
    }
  }
}

// A run whose segment file is the terminal itself (/dev/stdin) keeps its
// turn after closing that file: closing any descriptor of the terminal
// would drop the lock, and the next run could begin in the middle of its
// screen. Seen while the run is held in the write of its notice to a FIFO
// outfile whose pipe is full, by then long past the segment file: the
// terminal's lock is still the run's.
TEST_F(TerminalTest, RunWhoseFileIsTheTerminalKeepsItsTurn) {
  const std::string fifo = Work("notice.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct stat fifoStatus = {};
  ASSERT_EQ(stat(fifo.c_str(), &fifoStatus), 0);
  const int notice = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const size_t filled = FillPipe(fifo);
  ASSERT_GT(filled, 0u);
  TerminalScript script;
  script.replyRow = 5;
  script.command = {"/bin/sh", "-c", "tty > tty.txt; exec \"$0\" /dev/stdin %o notice.fifo",
                    ProgramPath("VORLANT.LNX")};
  TerminalRun run;
  std::thread player([this, &run, &script] { run = RunOnTerminal("", {}, script); });
  std::string terminalName;
  for (int attempt = 0; attempt < 5000 && terminalName.empty(); ++attempt) {
    terminalName = ReadFile(Work("tty.txt"));
    if (terminalName.empty()) usleep(1000);
  }
  EXPECT_FALSE(terminalName.empty());
  if (!terminalName.empty()) terminalName.pop_back();  // the line feed
  const int terminal = open(terminalName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  // The holder is known from the lock; once it has the FIFO open, it must
  // still hold the lock.
  pid_t holder = 0;
  bool outfileOpen = false;
  bool heldInTheWrite = false;
  for (int attempt = 0; attempt < 5000 && terminal >= 0 && !outfileOpen; ++attempt) {
    if (holder == 0) holder = TurnHolder(terminal);
    outfileOpen = holder != 0 && HasOpen(holder, fifoStatus);
    if (outfileOpen) heldInTheWrite = TurnHolder(terminal) == holder;
    if (!outfileOpen) usleep(1000);
  }
  EXPECT_TRUE(outfileOpen) << "the run never opened its outfile, or was never seen in its turn";
  EXPECT_TRUE(heldInTheWrite) << "the run holds its turn no more";
  if (terminal >= 0) close(terminal);
  fcntl(notice, F_SETFL, 0);  // let the run write, and read to its end
  std::string text;
  char piece[4096];
  for (long got; (got = read(notice, piece, sizeof piece)) > 0;) text.append(piece, static_cast<size_t>(got));
  close(notice);
  player.join();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.settingsRestored);
  ASSERT_GT(text.size(), filled);
  const std::string written = text.substr(filled);
  EXPECT_EQ(written.rfind("Bad segment file \"/dev/stdin\" dated ", 0), 0u) << written;
  EXPECT_EQ(written.substr(written.size() - 17), " wasn't accepted\n") << written;
}

// A run stopped in its turn (SIGSTOP, which it can't catch, while it waits
// for its reply) holds the other run back for 2 s, no longer: that one then
// writes its notice as plain text, as a run in the background does, with
// no query and no raw mode of its own. Once the first goes on, it reads the
// reply that came meanwhile and ends too, and the terminal is as it was.
TEST_F(WaitTest, RunStoppedInItsTurnHoldsNoOtherLongerThanTwoSeconds) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp);
  for (int round = 0; round < 2; ++round) {
    TerminalScript script = Script()
                                .At(AfterQuery(), StopTurnHolder())
                                .At(OnceShown(notice), Answer())  // typed while it is stopped
                                .At(OnceShown(notice), ContinueTurnHolder());
    script.replyRow = 5;
    script.command = Together({ProgramPath(d.program), ProgramPath(d.program)});
    const TerminalRun run = RunOnTerminal("", {}, script);
    EXPECT_EQ(run.exitStatus, 0) << round;
    // The terminal is raw while the first is stopped: line feeds arrive bare.
    EXPECT_EQ(run.received, kQuery + Banner(d) + notice + kDefault + NoticeRun(d)) << round;
    EXPECT_GE(run.milliseconds, 2000) << round;
    EXPECT_EQ(ReadFile(Work("out0.txt")), notice) << round;
    EXPECT_EQ(ReadFile(Work("out1.txt")), notice) << round;
    EXPECT_TRUE(run.settingsRestored) << round;
    EXPECT_EQ(run.leftInput, "") << round;
  }
}

// Who starts the runs of the reply wait's cases, and what it passes on.
struct ReplyWaitCaller {
  const char* name;
  bool unprivileged;         // the runs are nobody's
  std::vector<int> blocked;  // signals the runs start with blocked
};

void PrintTo(const ReplyWaitCaller& caller, std::ostream* out) { *out << caller.name; }

// A case per caller, each its six rounds, so that the cases can run side
// by side.
class ReplyWaitTest : public EndToEndTest, public testing::WithParamInterface<ReplyWaitCaller> {};

// Another program reading the terminal (cat, in the same foreground group)
// may take the reply, or part of it, from under a run: the run's wait still
// ends within its second. A run that can open the terminal by its name
// reads the reply from a descriptor of its own that never blocks; one that
// can't (the terminal belongs to another user) reads under a timer, whose
// signal ends the read even where the caller passed it on blocked (as a
// program built around sigwait does).
TEST_P(ReplyWaitTest, EndsInTimeWhoeverElseReadsTheTerminal) {
  REQUIRE_ZONE();
  const ReplyWaitCaller& c = GetParam();
  const std::vector<std::string> programs =
      UnprivilegedCopies(root_ + "/bin", {kDeliverables[0], kDeliverables[2]});
  setup_.asUnprivilegedUser = c.unprivileged;
  setup_.blockedSignals = c.blocked;
  for (int round = 0; round < 6; ++round) {
    const std::string what = std::string(c.name) + ", round " + std::to_string(round);
    for (const char* outfile : {"out0.txt", "out1.txt"}) std::filesystem::remove(Work(outfile));
    TerminalScript script;
    script.replyRow = 5;
    // As nobody the terminal's name must not open: the timer is tried.
    script.command = Together(
        programs,
        std::string(c.unprivileged ? "[ -r \"$(tty)\" ] && exit 99; " : "") + "cat 0<&1 >/dev/null & c=$!; ",
        "kill $c; ");
    const TerminalRun run = RunOnTerminal("", {}, script);
    ASSERT_NE(run.exitStatus, 99) << "nobody can open the terminal by its name";
    EXPECT_EQ(run.exitStatus, 0) << what;
    EXPECT_LT(run.milliseconds, 3000) << what;
    EXPECT_EQ(ReadFile(Work("out0.txt")), Notice(kDeliverables[0], "NEW.SEG", kNewStamp)) << what;
    EXPECT_EQ(ReadFile(Work("out1.txt")), Notice(kDeliverables[2], "NEW.SEG", kNewStamp)) << what;
    EXPECT_TRUE(run.settingsRestored) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Callers, ReplyWaitTest,
                         testing::Values(ReplyWaitCaller{"AsRoot", false, {}},
                                         ReplyWaitCaller{"AsNobody", true, {}},
                                         ReplyWaitCaller{"AsNobodyWithSigalrmBlocked", true, {SIGALRM}}),
                         [](const testing::TestParamInfo<ReplyWaitCaller>& caller) {
                           return caller.param.name;
                         });

// A SIGALRM from elsewhere while a run reads its reply under the timer is
// not taken for the timer's: it ends the run as it would any other time,
// once the answer on its way is in, the terminal put back first.
TEST_F(TerminalTest, AlarmFromElsewhereDuringTheTimedReadIsNotLost) {
  const std::vector<std::string> programs = UnprivilegedCopies(root_ + "/bin", {kDeliverables[0]});
  setup_.asUnprivilegedUser = true;
  TerminalScript script = Script().AnswerLate(100ms).At(AfterQuery(), SendSignal(SIGALRM));
  script.command = {programs[0], "NEW.SEG", "%o", "out.txt"};
  const TerminalRun run = RunOnTerminal("", {}, script);
  EXPECT_EQ(run.signal, SIGALRM);
  EXPECT_TRUE(run.settingsRestored);
  EXPECT_EQ(run.leftInput, "");
  EXPECT_LT(run.milliseconds, 1000);
}

// A run on a terminal needs no more free descriptors than the same run
// redirected: under a limit of four open files (the standard three and one
// for the run's files) it reads its reply without a descriptor of its own.
TEST_P(TerminalModeTest, RunOnATerminalNeedsNoMoreDescriptorsThanRedirected) {
#if defined(NOTICE_SANITIZED)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  setup_.openFilesLimit = 4;
  TerminalScript script;
  script.replyRow = 5;
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "OLD.SEG", "out.txt"}, script);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp));
  EXPECT_EQ(run.received.substr(0, kQuery.size() + kDefault.size()), kQuery + kDefault);
  EXPECT_TRUE(run.settingsRestored);
  EXPECT_EQ(Run(d.program, {"NEW.SEG", "OLD.SEG", "out.txt"}).exitStatus, 0) << "redirected";
}

// While raw mode is set, every signal whose default action ends the
// process has the handler that puts the terminal back first: all but
// SIGKILL, which can't be caught, SIGPIPE and SIGXFSZ, which the run holds
// blocked, and those whose default is to stop, to go on or to be ignored.
// The stop signals have theirs, and SIGCONT its own. Signals 32 to 34 are
// left out: the C library keeps the lowest of them for itself (glibc 32
// and 33, musl 32 to 34).
TEST_P(TerminalModeTest, EverySignalThatEndsTheRunIsCaughtInRawMode) {
  const Deliverable& d = GetParam();
  const TerminalScript script = Script().At(AfterQuery(), NoteCaughtSignals());
  const TerminalRun run = RunOnTerminal(d.program, {}, script);
  EXPECT_EQ(run.exitStatus, 0);
  const int notCaught[] = {SIGKILL, SIGSTOP, SIGPIPE, SIGXFSZ, SIGCHLD, SIGURG, SIGWINCH};
  std::string missing, extra;
  for (int signal = 1; signal <= 64; ++signal) {
    if (signal >= 32 && signal <= 34) continue;
    const bool expected =
        std::find(std::begin(notCaught), std::end(notCaught), signal) == std::end(notCaught);
    const bool caught = (run.caughtSignals >> (signal - 1) & 1) != 0;
    if (expected && !caught) missing += " " + std::to_string(signal);
    if (!expected && caught) extra += " " + std::to_string(signal);
  }
  EXPECT_EQ(missing, "") << "signals without the handler";
  EXPECT_EQ(extra, "") << "signals caught that should not be";
}

// Stopped during the wait and continued in the background (bg), the run
// leaves the terminal to the shell for good: the settings the shell set
// stay, and what the run writes afterwards is plain text under the display
// rule, even once it is in the foreground again (fg) while it still waits
// for a reader of its FIFO outfile.
TEST_F(TerminalTest, RunContinuedInTheBackgroundLeavesTheShellItsSettings) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  ASSERT_EQ(mkfifo(Work("notice.fifo").c_str(), 0644), 0);
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp);
  const TerminalScript stoppedAndContinuedBehind =
      Script().NeverAnswer().At(AfterQuery(), TypeKeys("\x1a")).At(AfterStop(), Background());
  const struct {
    const char* what;
    TerminalScript script;
    std::string outfile;
  } cases[] = {
      {"bg", stoppedAndContinuedBehind, "out.txt"},
      {"bg, then fg",
       stoppedAndContinuedBehind.At(AfterContinue(300ms), Foreground())
           .At(AfterContinue(300ms, 2), ReadFifo(Work("notice.fifo"))),
       "notice.fifo"},
  };
  for (const auto& c : cases) {
    TerminalScript script = c.script;
    script.session = TerminalSession::kForegroundJob;
    const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", c.outfile}, script);
    EXPECT_TRUE(run.stopped) << c.what;
    EXPECT_TRUE(run.restoredWhileStopped) << c.what;
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_TRUE(run.shellSettingsKept) << c.what;
    EXPECT_EQ(run.receivedAfterContinue, OnTerminal(Banner(d) + notice)) << c.what;
    const std::string written = c.outfile == "notice.fifo" ? run.fifoGot : ReadFile(Work(c.outfile));
    EXPECT_EQ(written, notice) << c.what;
  }
}

// Every way a name reaches the terminal: the notice echoed in the
// foreground, the same from a run in the background, an open-failure
// message in either, and the notice itself when the outfile is the terminal
// (an empty outfile argument, /dev/tty). The outfile and redirected console
// text keep every byte of the name.
TEST_F(TerminalTest, NamesThatWouldCommandTheTerminalShowAsText) {
  REQUIRE_ZONE();
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  const Deliverable& d = kDeliverables[0];
  const std::string failure = "Error opening segment file : ";
  for (const auto& c : kCommandingNames) {
    Segment(c.name, kNewTime);
    const std::string notice = Notice(d, c.name, kNewStamp);
    const std::string shownNotice = Notice(d, c.shown, kNewStamp);
    TerminalScript script;
    script.replyRow = 5;
    TerminalRun run = RunOnTerminal(d.program, {c.name, "%o", "out.txt"}, script);
    EXPECT_EQ(run.received, kQuery + kDefault + NoticeRun(d, c.shown)) << c.shown;
    EXPECT_EQ(ReadFile(Work("out.txt")), notice) << c.shown;
    EXPECT_EQ(Run(d.program, {c.name, "%o", "out.txt"}).output, Banner(d) + notice) << c.shown;

    for (const std::string outfile : {"", "/dev/tty"}) {
      run = RunOnTerminal(d.program, {c.name, "%o", outfile}, script);
      // Written at the close, on the terminal the run holds raw: its line
      // ends as the terminal sends them outside raw mode.
      EXPECT_EQ(run.received, kQuery + kDefault + ColouredBanner(d, kCrLf, kDownOne) +
                                  OnTerminal(shownNotice) + kWhiteAgain + OnTerminal(shownNotice))
          << c.shown << " to '" << outfile << "'";
    }

    // The shell may report on the job after it.
    script.command = InBackground(d.program, {c.name, "%o", "out.txt"});
    run = RunOnTerminal(d.program, {}, script);
    const std::string inBackground = OnTerminal(Banner(d) + shownNotice);
    EXPECT_EQ(run.received.substr(0, inBackground.size()), inBackground) << c.shown << " in the background";

    const std::string missing = c.name + ".missing";
    script.command.clear();
    run = RunOnTerminal(d.program, {missing, "%o", "out.txt"}, script);
    EXPECT_EQ(run.received,
              kQuery + kDefault + ColouredBanner(d, kCrLf, kDownOne) + failure + c.shown + ".missing" + kCrLf)
        << c.shown << " in an open-failure message";
    script.command = InBackground(d.program, {missing, "%o", "out.txt"});
    run = RunOnTerminal(d.program, {}, script);
    const std::string failureInBackground = OnTerminal(Banner(d) + failure + c.shown + ".missing\n");
    EXPECT_EQ(run.received.substr(0, failureInBackground.size()), failureInBackground)
        << c.shown << " in an open-failure message in the background";
  }
}

// TERM=dumb: plain text as for a run in the background, no raw mode, no
// query. NO_COLOR with a value: no rendition sequence at all, the rest as
// on any terminal; set empty, it counts as unset.
TEST_P(TerminalModeTest, DumbTerminalAndNoColour) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp);
  std::string uncoloured =
      std::string(d.title) + d.tagLine + kCrLf + kMakersNotice + kCrLf + kDownOne + notice;
  uncoloured.replace(uncoloured.size() - 1, 1, kCrLf);
  const struct {
    std::string variable;
    std::string received;
  } cases[] = {
      {"TERM=dumb", OnTerminal(Banner(d) + notice)},
      {"NO_COLOR=1", kQuery + uncoloured},
      {"NO_COLOR=", kQuery + kDefault + NoticeRun(d)},
      {"TERM=xterm-256color", kQuery + kDefault + NoticeRun(d)},
  };
  for (const auto& c : cases) {
    setup_.environment.push_back(c.variable);
    TerminalScript script;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
    EXPECT_EQ(run.received, c.received) << c.variable;
    EXPECT_EQ(run.exitStatus, 0) << c.variable;
    EXPECT_TRUE(run.settingsRestored) << c.variable;
    setup_.environment.pop_back();
  }
}

// A byte 0x80-0x9F inside a character reaches the terminal only when the
// locale says the terminal reads UTF-8: an 8-bit terminal would take the 9B
// of U+011B, or of U+201B, for the start of a command. The first of LC_ALL,
// LC_CTYPE and LANG that is set decides.
TEST_P(TerminalModeTest, CharactersHoldingC1BytesFollowTheLocale) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string name =
      "\xc4\x9b\xe2\x80\x9b"
      "6n.SEG";
  const std::string in8Bits = "\xc4?\xe2??6n.SEG";
  Segment(name, kNewTime);
  const struct {
    std::vector<std::string> locale;
    std::string shown;
  } cases[] = {
      {{"LC_ALL=C.UTF-8"}, name},
      {{"LANG=en_US.utf8"}, name},
      {{"LC_CTYPE=C.UTF-8", "LANG=C"}, name},
      {{"LC_ALL=C", "LANG=C.UTF-8"}, in8Bits},
      {{"LANG=de_DE.ISO-8859-1"}, in8Bits},
      {{}, in8Bits},
  };
  const std::vector<std::string> environment = WithoutLocale(setup_.environment);
  for (const auto& c : cases) {
    setup_.environment = environment;
    setup_.environment.insert(setup_.environment.end(), c.locale.begin(), c.locale.end());
    TerminalScript script;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {name, "%o", "out.txt"}, script);
    const std::string what = c.locale.empty() ? "no locale" : c.locale[0];
    EXPECT_EQ(run.received, kQuery + kDefault + NoticeRun(d, c.shown)) << what;
    EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, name, kNewStamp)) << what;
  }
}

// Plain text on a terminal (TERM=dumb, or a run in the background) acts on
// the sequences of a name as redirected text does, colours and clearing
// dropped and a move down written as a line feed, and shows every other
// ESC as '?': no ESC reaches the terminal.
TEST_P(TerminalModeTest, PlainTextOnATerminalSendsNoEscape) {
  REQUIRE_ZONE();
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  const Deliverable& d = GetParam();
  const std::string name = "\x1b[31mR\x1b[1BD\x1b[2JX\x1b[6n.SEG";
  Segment(name, kNewTime);
  const std::string shown = OnTerminal(Banner(d) + Notice(d, "R\nDX?[6n.SEG", kNewStamp));
  TerminalScript script;
  setup_.environment.push_back("TERM=dumb");
  TerminalRun run = RunOnTerminal(d.program, {name, "%o", "out.txt"}, script);
  EXPECT_EQ(run.received, shown) << "TERM=dumb";
  setup_.environment.pop_back();
  script.command = InBackground(d.program, {name, "%o", "out.txt"});
  run = RunOnTerminal(d.program, {}, script);
  EXPECT_EQ(run.received.substr(0, shown.size()), shown)
      << "in the background";  // the shell may report after it
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, name, kNewStamp));
}

// A signal the caller ignores stays ignored while the run waits for its
// reply: the run goes on and writes its notice.
TEST_P(TerminalModeTest, SignalTheCallerIgnoresStaysIgnored) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  TerminalScript script =
      Script().NeverAnswer().At(AfterQuery(), SendSignal(SIGHUP));  // in place of the reply
  script.replyRow = 5;
  script.command = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" NEW.SEG %o out.txt", ProgramPath(d.program)};
  const TerminalRun run = RunOnTerminal(d.program, {}, script);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.received, kQuery + kHome + kDefault + NoticeRun(d));
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp));
  EXPECT_TRUE(run.settingsRestored);
}

// An outfile that is the terminal the run holds raw (the empty argument,
// /dev/stdout, /dev/tty) shows its lines as lines: each line end as CR LF,
// as the terminal itself sends it outside raw mode, so the echo starts on
// a row of its own. No line feed reaches the terminal without a carriage
// return before it.
TEST_P(TerminalModeTest, NoticeOnTheRunsOwnTerminalShowsItsLinesAsLines) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string notice = OnTerminal(Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp));
  for (const std::string outfile : {"", "/dev/stdout", "/dev/tty"}) {
    TerminalScript script;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "OLD.SEG", outfile}, script);
    EXPECT_EQ(run.received,
              kQuery + kDefault + ColouredBanner(d, kCrLf, kDownOne) + notice + kWhiteAgain + notice)
        << "'" << outfile << "'";
    for (size_t at = run.received.find('\n'); at != std::string::npos; at = run.received.find('\n', at + 1)) {
      EXPECT_TRUE(at > 0 && run.received[at - 1] == '\r')
          << "'" << outfile << "': a bare line feed at " << at;
    }
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.settingsRestored);
  }
}

// What a line end of the console becomes on the row `row` of a window of
// `rows` rows, and the row after it; from column 1 an empty line.
std::string ConsoleLineEnd(int& row, int rows, bool fromColumnOne = false) {
  if (row >= rows) return kLfCr;  // the terminal scrolls; the cursor stays on the bottom row
  ++row;
  return fromColumnOne ? kDownOne : kCrLf;
}

// The rows the notice takes on the run's own terminal count: the echo that
// follows knows where the cursor is, on the window's last rows too.
TEST_P(TerminalModeTest, RowsOfTheNoticeOnTheRunsOwnTerminalCountForTheEcho) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  constexpr int kRows = 12;
  const std::string lines = Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp);
  const std::string notice = OnTerminal(lines);
  const std::string first = lines.substr(0, lines.find('\n'));
  const std::string second = lines.substr(first.size() + 1, lines.size() - first.size() - 2);
  for (int reported = 4; reported <= kRows; ++reported) {
    TerminalScript script = Script();
    script.rows = kRows;
    script.replyRow = reported;
    const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "OLD.SEG", ""}, script);
    int row = reported;
    std::string expected = kQuery + kDefault + kWhite + d.title + kLightCyan + d.tagLine;
    expected += ConsoleLineEnd(row, kRows);
    expected += kYellow + kMakersNotice;
    expected += ConsoleLineEnd(row, kRows);
    expected += ConsoleLineEnd(row, kRows, true);
    expected += notice;
    row = std::min(row + 2, kRows);  // the notice's two lines, each ended by CR LF
    expected += kWhiteAgain + first;
    expected += ConsoleLineEnd(row, kRows);
    expected += second;
    expected += ConsoleLineEnd(row, kRows);
    EXPECT_EQ(run.received, expected) << "cursor reported on row " << reported;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.settingsRestored);
  }
}

// A run that leads a session without a controlling terminal never takes
// the terminal its files name for one: /dev/stdin, a terminal, opened as
// the new segment file, leaves the run without a controlling terminal, so
// /dev/tty can't be opened as the outfile. (Its standard output, a terminal
// that isn't its controlling terminal, gets plain text.)
TEST_P(TerminalModeTest, FilesNamingATerminalDontMakeItTheControllingOne) {
  const Deliverable& d = GetParam();
  TerminalScript script;
  script.session = TerminalSession::kNoControllingTerminal;
  script.replyRow = 5;
  const TerminalRun run = RunOnTerminal(d.program, {"/dev/stdin", "%o", "/dev/tty"}, script);
  EXPECT_EQ(run.received, OnTerminal(Banner(d) + "Error creating outfile : /dev/tty\n"));
  EXPECT_EQ(run.exitStatus, kErrorAccessDenied);
  EXPECT_TRUE(run.settingsRestored);
}

INSTANTIATE_FOR_EACH_PROGRAM(TerminalModeTest);

// A real terminal emulator: the screen it shows afterwards, read back with
// its attributes.
TEST_F(TerminalTest, ScreenOfARealTerminalEmulator) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  REQUIRE_ZONE();
  const std::string socket = root_ + "/tmux.socket";
  const std::string tmux = "tmux -S " + socket + " -f /dev/null ";
  const std::string command = "cd " + work_ + " && env -i TZDIR=" + root_ + "/zones " +
                              ProgramPath("VORLANT.LNX") + " NEW.SEG %o out.txt; sleep 30";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 90 -y 20 '" + command + "'").c_str()), 0);
  std::string screen;
  for (int attempt = 0; attempt < 100 && screen.find("accepted") == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FILE* capture = popen((tmux + "capture-pane -e -p").c_str(), "r");
    screen.clear();
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, capture)) > 0;) screen.append(chunk, got);
    pclose(capture);
  }
  (void)std::system((tmux + "kill-server 2>/dev/null").c_str());
  // Row 1: the title in bold white, the tag line in cyan from column 17;
  // row 2 the maker's notice in yellow; row 4 the notice in bold white.
  const std::string expected =
      "\x1b[1mVORLANT/LNX\x1b[36m     An example utility for QUIRDO v0.11.beta\n"
      "\x1b[33mPoint-segment notice writer; free to use, copy and share.\n"
      "\n"
      "\x1b[39mBad segment file \"NEW.SEG\" dated " +
      std::string(kNewStamp) + " wasn't accepted\n";
  EXPECT_EQ(screen.substr(0, expected.size()), expected) << screen;
}

}  // namespace
