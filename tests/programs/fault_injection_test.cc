// System calls that seldom fail, made to fail through the real programs:
// strace injects an error into a chosen call of a run, found first in a
// trace of the same run. Each run must still end as documented: a segment
// file protected whatever its status, a terminal put back whatever signal
// interrupts the put-back, no query where raw mode was refused, a reply
// read to its end through failures that pass, and names filtered whenever
// standard output may be a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "programs/end_to_end.h"
#include "programs/terminal_screens.h"
#include "support/test_util.h"

namespace {

using namespace std::chrono_literals;

const char kStrace[] = "/usr/bin/strace";

// True when strace is installed and may trace here.
bool CanTrace() {
  static const bool can =
      std::system((std::string(kStrace) + " -o /dev/null true >/dev/null 2>&1").c_str()) == 0;
  return can;
}

#define REQUIRE_STRACE() \
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here"

// The system calls of a run as strace wrote them, one per line.
class Trace {
 public:
  explicit Trace(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (line.find('(') != std::string::npos && line.rfind("+++", 0) != 0 && line.rfind("---", 0) != 0) {
        lines_.push_back(line);
      }
    }
  }

  // The calls named `name`, counted from the first; the count up to and
  // including the first of them whose line holds `marker`, after the first
  // line that holds `after`. 0 when there is none.
  int Occurrence(const std::string& name, const std::string& marker, const std::string& after = "") const {
    int count = 0;
    bool started = after.empty();
    for (const std::string& line : lines_) {
      const bool named = line.rfind(name + "(", 0) == 0;
      if (named) ++count;
      if (started && named && line.find(marker) != std::string::npos) return count;
      if (!started && line.find(after) != std::string::npos) started = true;
    }
    return 0;
  }

  // The calls named `name` after the last line that holds `marker`: the
  // count of each (from the first call of that name) and its line.
  std::vector<std::pair<int, std::string>> AfterLast(const std::string& name,
                                                     const std::string& marker) const {
    std::vector<std::pair<int, std::string>> calls;
    int count = 0;
    for (const std::string& line : lines_) {
      if (line.find(marker) != std::string::npos) calls.clear();
      if (line.rfind(name + "(", 0) == 0) calls.emplace_back(++count, line);
    }
    return calls;
  }

  // For each system call, the counts (from the first call of the run's
  // process) of those made after the first line that holds `after`.
  std::map<std::string, std::vector<int>> CallsAfter(const std::string& after) const {
    std::map<std::string, int> counts;
    std::map<std::string, std::vector<int>> calls;
    bool started = false;
    for (const std::string& line : lines_) {
      const std::string name = line.substr(0, line.find('('));
      const int k = ++counts[name];
      started = started || line.find(after) != std::string::npos;
      if (started) calls[name].push_back(k);
    }
    return calls;
  }

 private:
  std::vector<std::string> lines_;
};

class FaultInjectionTest : public EndToEndTest {
 protected:
  // Runs traced in full, then with `inject` (strace's -e inject=...).
  void Traced() { setup_.wrapper = {kStrace, "-o", Work("trace.txt")}; }
  void Injected(const std::string& inject, const std::vector<std::string>& more = {}) {
    setup_.wrapper = {kStrace, "-o", "/dev/null", "-e", "inject=" + inject};
    setup_.wrapper.insert(setup_.wrapper.end(), more.begin(), more.end());
  }
  Trace TakeTrace() const { return Trace(Work("trace.txt")); }
  // A terminal that answers every question, the cursor reported on row 5.
  static TerminalScript Answering() {
    TerminalScript script;
    script.replyRow = 5;
    return script;
  }
  // A run that ended well and left the terminal as it found it, with
  // nothing in its input.
  static void ExpectEndedClean(const TerminalRun& run, const std::string& what) {
    EXPECT_EQ(run.exitStatus, 0) << what;
    EXPECT_TRUE(run.settingsRestored) << what;
    EXPECT_EQ(run.leftInput, "") << what;
  }
  // The trace of a run on a terminal that ends well.
  Trace TraceOnTerminal(const std::vector<std::string>& arguments, const TerminalScript& script) {
    Traced();
    EXPECT_EQ(RunOnTerminal(kDeliverables[0].program, arguments, script).exitStatus, 0) << "traced";
    return TakeTrace();
  }
};

// A segment file whose status (its device and inode) can't be read, as on a
// network or FUSE file system with an I/O error, still protects itself: it
// is looked at again by its name, and where that fails too, no regular file
// is risked as the outfile. Named again as the outfile through a hard link,
// it stays as it was and the run ends with access denied.
TEST_F(FaultInjectionTest, SegmentFileWhoseStatusCantBeReadStillProtectsItself) {
  REQUIRE_STRACE();
  const Deliverable& d = kDeliverables[0];
  ASSERT_EQ(link(Work("NEW.SEG").c_str(), Work("alias.txt").c_str()), 0);
  const std::string points = ReadFile(Work("NEW.SEG"));
  const struct {
    const char* what;
    std::vector<std::string> paths;  // status calls on these fail
    std::string outfile;
    int exitStatus;
  } cases[] = {
      {"its descriptor's status", {Work("NEW.SEG")}, "alias.txt", kErrorAccessDenied},
      {"its status, by descriptor and by name",
       {Work("NEW.SEG"), "NEW.SEG"},
       "alias.txt",
       kErrorAccessDenied},
      {"... and another regular outfile", {Work("NEW.SEG"), "NEW.SEG"}, "out.txt", kErrorAccessDenied},
      {"... and a device as outfile", {Work("NEW.SEG"), "NEW.SEG"}, "/dev/null", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> filter;
    for (const std::string& path : c.paths) filter.insert(filter.end(), {"-P", path});
    Injected("%%stat:error=EIO", filter);
    const ProgramRun run = Run(d.program, {"NEW.SEG", "%o", c.outfile});
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.what;
    if (c.exitStatus != 0) {
      EXPECT_EQ(run.output, Banner(d) + "Error creating outfile : " + c.outfile + "\n") << c.what;
    }
    EXPECT_EQ(ReadFile(Work("NEW.SEG")), points) << c.what;
  }
}

// A signal may interrupt any read or change of the terminal's settings, and
// any status query, the put-back at the end included: each is made again,
// so EINTR once, on any one of those calls of a run on an answering
// terminal, leaves the run exactly as it is without it. (The calls are
// counted from the run's first own call, a look at the standard
// descriptors: a program loader's calls before it are not the run's.)
TEST_F(FaultInjectionTest, InterruptedSettingsAndStatusCallsAreMadeAgain) {
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const TerminalScript script = Answering();
  Traced();
  const TerminalRun clean = RunOnTerminal(d.program, {"NEW.SEG", "OLD.SEG", "out.txt"}, script);
  ASSERT_EQ(clean.exitStatus, 0);
  const std::string notice = ReadFile(Work("out.txt"));
  int injected = 0;
  for (const auto& [name, calls] : TakeTrace().CallsAfter("poll([{fd=0, events=0}")) {
    if (name != "ioctl" && name.find("stat") == std::string::npos) continue;
    for (const int k : calls) {
      const std::string what = name + " call " + std::to_string(k);
      Injected(name + ":error=EINTR:when=" + std::to_string(k));
      const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "OLD.SEG", "out.txt"}, script);
      EXPECT_EQ(run.received, clean.received) << what;
      ExpectEndedClean(run, what);
      EXPECT_EQ(ReadFile(Work("out.txt")), notice) << what;
      ++injected;
    }
  }
  EXPECT_GE(injected, 8) << "the trace holds the run's settings and status calls";
}

// Raw mode refused (the settings change fails): no query goes out on a
// terminal that would echo the reply and leave it for the shell; the
// cursor is homed, as when no reply can come.
TEST_F(FaultInjectionTest, NoQueryWhereRawModeWasRefused) {
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const TerminalScript script = Answering();
  const int rawMode = TraceOnTerminal({"NEW.SEG", "%o", "out.txt"}, script).Occurrence("ioctl", "TCSETS");
  ASSERT_GT(rawMode, 0);
  Injected("ioctl:error=EIO:when=" + std::to_string(rawMode));
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
  EXPECT_EQ(run.queries, 0u);
  // The terminal's own output processing stays on: each line end's LF
  // gets a CR of the terminal's before it.
  EXPECT_EQ(run.received, OnTerminal(kHome + kDefault + NoticeRun(d)));
  ExpectEndedClean(run, "raw mode refused");
}

// A failure of the reply wait that may pass, of the wait for input or of
// the read, doesn't end the wait: it is tried again within the second, so
// the reply is read whole and none of it is left for the shell.
TEST_F(FaultInjectionTest, ReplyWaitGoesOnAfterAFailureThatMayPass) {
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const TerminalScript script = Answering();
  const Trace trace = TraceOnTerminal({"NEW.SEG", "%o", "out.txt"}, script);
  const std::string query = "\\33[6n";
  const std::string wait = trace.Occurrence("select", "", query) > 0 ? "select" : "pselect6";
  const struct {
    std::string call;
    std::string error;
  } cases[] = {{wait, "ENOMEM"}, {wait, "EINTR"}, {"read", "ENOMEM"}, {"read", "EAGAIN"}};
  for (const auto& c : cases) {
    const int k = trace.Occurrence(c.call, "", query);
    ASSERT_GT(k, 0) << c.call;
    const std::string what = c.call + " " + c.error;
    Injected(c.call + ":error=" + c.error + ":when=" + std::to_string(k));
    const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
    EXPECT_EQ(run.received, kQuery + kDefault + NoticeRun(d)) << what;
    ExpectEndedClean(run, what);
  }
}

// A continue that comes while the run puts back for a stop isn't lost: the
// run doesn't stop after it, and ends as usual. Every terminal request after
// raw mode is made slow (300 ms), so that the put-back at a stop takes most
// of a second. The run, a job of its own, in its turn and waiting for its
// outfile's lock, is stopped with SIGTSTP and continued 200 ms later, in
// the middle of its put-back, as a shell that saw the rest of a job stop
// may continue it.
TEST_F(FaultInjectionTest, ContinueWhileTheRunPutsBackForAStopIsNotLost) {
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  TerminalScript script = Answering();
  script.session = TerminalSession::kForegroundJob;
  const int rawMode = TraceOnTerminal({"NEW.SEG", "%o", "out.txt"}, script).Occurrence("ioctl", "TCSETS");
  ASSERT_GT(rawMode, 0);
  HeldLocks outfile;
  outfile.Hold(Work("out.txt"));
  // 300 ms after the reply; a stop, should one come all the same, is
  // continued by the shell (fg).
  script = script
               .At(AfterReply(300ms), CallWithTurnHolder([&outfile](pid_t run) {
                     kill(run, SIGTSTP);
                     usleep(200000);
                     kill(run, SIGCONT);
                     outfile.Release();
                   }))
               .At(AfterStop(), Foreground());
  Injected("ioctl:delay_enter=300000:when=" + std::to_string(rawMode + 1) + "+");
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp));
  ExpectEndedClean(run, "continued while it put back");
}

// A put-back whose settings call fails, for any reason, is made again:
// each read or change of the settings at the end's put-back (every TCGETS
// and TCSETS after the run's last console write; the C library may add a
// read of its own around a change), failed once with an error that won't
// pass by itself, leaves the terminal as the run found it.
TEST_F(FaultInjectionTest, PutBackWhoseSettingsCallFailsOnceIsMadeAgain) {
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const TerminalScript script = Answering();
  const Trace trace = TraceOnTerminal({"NEW.SEG", "%o", "out.txt"}, script);
  int injected = 0;
  for (const auto& [k, line] : trace.AfterLast("ioctl", "write(1,")) {
    const bool read = line.find("TCGETS") != std::string::npos;
    if (!read && line.find("TCSETS") == std::string::npos) continue;
    for (const char* error : {"EIO", read ? "ENOTTY" : "EINVAL"}) {
      const std::string what = std::string(read ? "TCGETS " : "TCSETS ") + std::to_string(k) + ", " + error;
      Injected("ioctl:error=" + std::string(error) + ":when=" + std::to_string(k));
      const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
      EXPECT_EQ(run.received, kQuery + kDefault + NoticeRun(d)) << what;
      ExpectEndedClean(run, what);
      ++injected;
    }
  }
  EXPECT_GE(injected, 4) << "the trace holds the put-back's read and change of the settings";
}

// Standard output whose status can't be read, even at a second look, may
// be the outfile's file: a regular file or FIFO outfile is then refused
// (access denied, the usual message), and the file keeps what it holds,
// here the console text written through standard output. Unrefused, the
// outfile would be emptied under the console text.
TEST_F(FaultInjectionTest, OutfileIsRefusedWhereStandardOutputsStatusCantBeRead) {
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  setup_.outputFile = Work("out.txt");
  Traced();
  ASSERT_EQ(Run(d.program, {"NEW.SEG", "%o", "out.txt"}).exitStatus, 0);
  const Trace trace = TakeTrace();
  std::string call;
  int k = 0;
  for (const char* name : {"fstat", "newfstatat", "statx"}) {
    k = trace.Occurrence(name, std::string(name) + "(1,");
    if (k > 0) {
      call = name;
      break;
    }
  }
  ASSERT_GT(k, 0) << "the trace holds standard output's status";
  Injected(call + ":error=EIO:when=" + std::to_string(k) + ".." + std::to_string(k + 1));
  const ProgramRun run = Run(d.program, {"NEW.SEG", "%o", "out.txt"});
  EXPECT_EQ(run.exitStatus, kErrorAccessDenied);
  EXPECT_EQ(ReadFile(Work("out.txt")), Banner(d) + "Error creating outfile : out.txt\n");
}

// Standard output counts as a terminal for the display rule whenever the
// terminal question fails for any reason but "not a terminal": a name that
// would command the terminal shows as text when the question fails with
// an I/O error, and the run writes plain text, its settings unknown.
TEST_F(FaultInjectionTest, NamesAreFilteredWhenTheTerminalQuestionFails) {
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const std::string name = "\x1b[6n.SEG";
  Segment(name, kNewTime);
  TerminalScript script;
  const int question = TraceOnTerminal({name, "%o", "out.txt"}, script).Occurrence("ioctl", "TCGETS");
  ASSERT_GT(question, 0);
  Injected("ioctl:error=EIO:when=" + std::to_string(question));
  const TerminalRun run = RunOnTerminal(d.program, {name, "%o", "out.txt"}, script);
  EXPECT_EQ(run.received, OnTerminal(Banner(d) + Notice(d, "?[6n.SEG", kNewStamp)));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.settingsRestored);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, name, kNewStamp));
}

// The question whether descriptor 1 can be read (F_GETFL) interrupted by a
// signal is asked again: the cursor question still goes out, and the run
// is as it is without the interruption.
TEST_F(FaultInjectionTest, InterruptedLookAtDescriptorOnesModeIsMadeAgain) {
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const TerminalScript script = Answering();
  const int look =
      TraceOnTerminal({"NEW.SEG", "%o", "out.txt"}, script).Occurrence("fcntl", "fcntl(1, F_GETFL");
  ASSERT_GT(look, 0);
  Injected("fcntl:error=EINTR:when=" + std::to_string(look));
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
  EXPECT_EQ(run.received, kQuery + kDefault + NoticeRun(d));
  ExpectEndedClean(run, "F_GETFL interrupted");
}

// Where a segment file is a FIFO the outfile is opened without waiting and
// then made blocking (F_GETFL, F_SETFL): either call interrupted by a
// signal is made again, and the notice is written as without it.
TEST_F(FaultInjectionTest, InterruptedOutfileModeChangeIsMadeAgain) {
  REQUIRE_STRACE();
  const Deliverable& d = kDeliverables[0];
  ASSERT_EQ(mkfifo(Work("points.fifo").c_str(), 0644), 0);
  Traced();
  ASSERT_EQ(Run(d.program, {"points.fifo", "%o", "out.txt"}).exitStatus, 0);
  const Trace trace = TakeTrace();
  const std::string notice = ReadFile(Work("out.txt"));
  for (const char* command : {"F_GETFL", "F_SETFL"}) {
    const int call = trace.Occurrence("fcntl", command, "out.txt");
    ASSERT_GT(call, 0) << command;
    Injected("fcntl:error=EINTR:when=" + std::to_string(call));
    const ProgramRun run = Run(d.program, {"points.fifo", "%o", "out.txt"});
    EXPECT_EQ(run.exitStatus, 0) << command;
    EXPECT_EQ(ReadFile(Work("out.txt")), notice) << command;
  }
}

// Under a limit of four open files the answer is read through descriptor 1
// under the run's own timer. A SIGALRM sent from elsewhere at any call of
// that read (the timer's setting, its action, the mask's changes, the read
// itself), at once or after a delay that takes the run past its wait's
// bound, ends the run by SIGALRM, the terminal put back and nothing of the
// answer left: it is not taken for the timer's.
TEST_F(FaultInjectionTest, AlarmFromElsewhereAtEveryCallOfTheTimedReadEndsTheRun) {
#if defined(NOTICE_SANITIZED)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  REQUIRE_STRACE();
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  // The limit for the run alone, not for strace: set by prlimit, which
  // then becomes the run (the calls are counted in that one process).
  const std::vector<std::string> fourFiles = {"/usr/bin/prlimit", "--nofile=4", "--"};
  const TerminalScript script = Answering();
  Traced();
  setup_.wrapper.insert(setup_.wrapper.end(), fourFiles.begin(), fourFiles.end());
  ASSERT_EQ(RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script).exitStatus, 0) << "traced";
  int injected = 0;
  for (const auto& [name, calls] : TakeTrace().CallsAfter("timer_create(")) {
    if (name != "timer_settime" && name != "rt_sigaction" && name != "rt_sigprocmask" && name != "read")
      continue;
    for (const int k : calls) {
      for (const bool late : {false, true}) {
        // Late: the timer's making delayed past the wait's bound, so that
        // every later call comes after it; once per kind of call, since
        // each such run waits a second.
        if (late && k != calls.front()) continue;
        const std::string what = name + " call " + std::to_string(k) + (late ? ", late" : "");
        std::vector<std::string> more = {"-e", "inject=timer_create:delay_enter=1100000"};
        if (!late) more.clear();
        more.insert(more.end(), fourFiles.begin(), fourFiles.end());
        Injected(name + ":signal=SIGALRM:when=" + std::to_string(k), more);
        const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
        EXPECT_EQ(run.signal, SIGALRM) << what;
        EXPECT_TRUE(run.settingsRestored) << what;
        EXPECT_EQ(run.leftInput, "") << what;
        ++injected;
      }
    }
  }
  EXPECT_GE(injected, 20) << "the trace holds the timed read's calls, byte by byte";
}

}  // namespace
