// The built programs on a pseudo-terminal that the test plays: raw mode, the
// cursor-position query, colours and line ends as the terminal receives them,
// and every end of a run, a signal's included, leaving the terminal as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/text_file.h"
#include "end_to_end.h"
#include "test_util.h"

namespace {

const std::string kQuery = "\x1b[6n";
const std::string kHome = "\x1b[H";
const std::string kDefault = "\x1b[m";
const std::string kWhite = "\x1b[1m";
const std::string kWhiteAgain = "\x1b[0;1m";  // from yellow
const std::string kLightCyan = "\x1b[0;1;36m";
const std::string kYellow = "\x1b[0;1;33m";
const std::string kCrLf = "\r\n";
const std::string kLfCr = "\n\r";
const std::string kDownOne = "\x1b[1B";

// The banner as the terminal gets it, `lineEnd` being what a line end
// becomes and `emptyLine` what an empty line becomes.
std::string ColouredBanner(const Deliverable& d, const std::string& lineEnd, const std::string& emptyLine) {
  return kWhite + d.title + kLightCyan + d.tagLine + lineEnd + kYellow + kMakersNotice + lineEnd + emptyLine;
}

// The banner and the usage text as the terminal gets them.
std::string UsageRun(const Deliverable& d, const std::string& lineEnd, const std::string& emptyLine) {
  return ColouredBanner(d, lineEnd, emptyLine) + kDefault + d.usageFirstLine + lineEnd +
         "QUIRDO, v0.11.beta and later" + lineEnd + emptyLine + kWhite + d.usageLine + kDefault + lineEnd;
}

// The banner and the one-line notice about the new segment file, shown as
// `name` and echoed in white, from above the bottom row.
std::string NoticeRun(const Deliverable& d, const std::string& name = "NEW.SEG") {
  std::string notice = Notice(d, name, kNewStamp);
  notice.replace(notice.size() - 1, 1, kCrLf);
  return ColouredBanner(d, kCrLf, kDownOne) + kWhiteAgain + notice;
}

// Plain text as a terminal in its own settings shows it: each LF becomes CR LF.
std::string OnTerminal(std::string text) {
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
  return text;
}

// A command line that runs `program` with `arguments` as a background job of
// a job-control shell, and waits for it.
std::vector<std::string> InBackground(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/bin/bash", "-c", "set -m; \"$0\" \"$@\" & wait $!",
                                      ProgramPath(program)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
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

// Without a controlling terminal the run counts as in the foreground.
TEST_F(TerminalTest, UsageWithTheCursorReportedAboveTheBottomRow) {
  for (const Deliverable& d : kDeliverables) {
    for (const TerminalSession session :
         {TerminalSession::kLeader, TerminalSession::kNoControllingTerminal}) {
      TerminalScript script;
      script.session = session;
      script.replyRow = 5;
      const TerminalRun run = RunOnTerminal(d.program, {}, script);
      EXPECT_EQ(run.received, kQuery + kDefault + UsageRun(d, kCrLf, kDownOne)) << d.program;
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_TRUE(run.settingsRestored) << d.program;
    }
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

TEST_F(TerminalTest, SilentTerminalGetsTheCursorHomedAfterTheWait) {
  const Deliverable& d = kDeliverables[0];
  TerminalScript script;
  script.answers = false;
  const TerminalRun run = RunOnTerminal(d.program, {"a"}, script);
  EXPECT_EQ(run.received, kQuery + kHome + kDefault + UsageRun(d, kCrLf, kDownOne));
  EXPECT_GE(run.milliseconds, 1000);
  EXPECT_TRUE(run.settingsRestored);
}

TEST_F(TerminalTest, NoticeIsEchoedInWhiteAndTheColourStays) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  TerminalScript script;
  script.replyRow = 3;
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "NEW.SEG", "out.txt"}, script);
  const std::string banner = ColouredBanner(d, kCrLf, kDownOne);
  const std::string line1 =
      std::string("Bad segment file \"NEW.SEG\" dated ") + kNewStamp + " wasn't accepted";
  const std::string line2 = std::string("old segment file \"NEW.SEG\" dated ") + kNewStamp + " was accepted";
  // No rendition reset at the end: the terminal keeps white.
  EXPECT_EQ(run.received, kQuery + kDefault + banner + kWhiteAgain + line1 + "," + kCrLf + line2 + kCrLf);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.settingsRestored);
}

TEST_F(TerminalTest, OpenFailureStaysYellowAndRestoresTheTerminal) {
  const Deliverable& d = kDeliverables[2];
  TerminalScript script;
  script.replyRow = 24;
  const TerminalRun run = RunOnTerminal(d.program, {"MISSING.SEG", "%o", "out.txt"}, script);
  const std::string banner = ColouredBanner(d, kLfCr, kLfCr);
  EXPECT_EQ(run.received, kQuery + kDefault + banner + "Error opening segment file : MISSING.SEG" + kLfCr);
  EXPECT_EQ(run.exitStatus, kErrorFileNotFound);
  EXPECT_TRUE(run.settingsRestored);
}

TEST_F(TerminalTest, FailureStopRestoresTheTerminalBeforeItsReport) {
  const Deliverable& d = kDeliverables[3];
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
// mode. (The lowest real-time signals are the C library's own: musl keeps
// one more than glibc, so the table starts above them.)
TEST_F(TerminalTest, SignalThatEndsTheRunRestoresTheTerminalFirst) {
  const struct {
    int signal;
    std::string keys;
  } cases[] = {
      {SIGTERM, ""},    {SIGHUP, ""},      {SIGINT, ""},       {SIGQUIT, ""},      {SIGSEGV, ""},
      {SIGINT, "\x03"}, {SIGQUIT, "\x1c"}, {SIGPWR, ""},       {SIGSYS, ""},       {SIGTRAP, ""},
      {SIGIO, ""},      {SIGSTKFLT, ""},   {SIGRTMIN + 1, ""}, {SIGRTMIN + 8, ""}, {SIGRTMAX, ""},
  };
  for (const auto& c : cases) {
    TerminalScript script;
    script.answers = false;
    if (c.keys.empty()) script.signalAtQuery = c.signal;
    script.keysAtQuery = c.keys;
    const TerminalRun run = RunOnTerminal("VORLANT.LNX", {"NEW.SEG", "%o", "out.txt"}, script);
    EXPECT_EQ(run.signal, c.signal) << strsignal(c.signal) << (c.keys.empty() ? "" : " typed");
    EXPECT_TRUE(run.settingsRestored) << strsignal(c.signal) << (c.keys.empty() ? "" : " typed");
    EXPECT_LT(run.milliseconds, 1000);
  }
}

// Ctrl-Z stops the run with the terminal's settings put back; continued in
// the foreground it sets raw mode again, so the reply typed then is read
// at once, and the run ends with its notice.
TEST_F(TerminalTest, StoppedRunRestoresTheTerminalAndGoesOnAfterwards) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[1];
  TerminalScript script;
  script.session = TerminalSession::kForegroundJob;
  script.keysAtQuery = "\x1a";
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
TEST_F(TerminalTest, QueryOnlyWhereTheReplyCanComeBack) {
  const Deliverable& d = kDeliverables[0];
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
    script.replyInTwoPieces = c.replyInTwoPieces;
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
TEST_F(TerminalTest, BackgroundRunWritesPlainText) {
  REQUIRE_ZONE();
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  const Deliverable& d = kDeliverables[2];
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
TEST_F(TerminalTest, SignalKeysTheCallerTurnedOffStayOff) {
  const Deliverable& d = kDeliverables[0];
  TerminalScript script;
  script.signalKeysOff = true;
  script.keysAtQuery = "\x03";
  const TerminalRun run = RunOnTerminal(d.program, {}, script);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.received, kQuery + kHome + kDefault + UsageRun(d, kCrLf, kDownOne));
  EXPECT_TRUE(run.settingsRestored);
}

// Runs started together on one terminal, as a checker that runs its notices
// in parallel starts them: whichever ends last, the terminal ends as the
// first found it. The terminal stays silent, so each run waits its second
// for the reply with raw mode set.
TEST_F(TerminalTest, RunsSharingATerminalLeaveItAsTheFirstFoundIt) {
  REQUIRE_ZONE();
  ASSERT_EQ(mkfifo(Work("a.fifo").c_str(), 0644), 0);
  // Without job control the shell gives a command in the background
  // /dev/null for input, before its own redirections: so the terminal is
  // kept on descriptor 3 to give it back.
  const struct {
    const char* what;
    std::string script;
    size_t runs;
  } cases[] = {
      {"the second starts later and ends later",
       "exec 3<&0; \"$0\" NEW.SEG %o a.txt <&3 & sleep 0.3; \"$0\" NEW.SEG %o b.txt <&3 & wait", 2},
      {"the second starts later and ends first",
       "exec 3<&0; \"$0\" NEW.SEG %o a.fifo <&3 & sleep 0.3; \"$0\" NEW.SEG %o b.txt; cat a.fifo >/dev/null; "
       "wait",
       2},
      {"three start at once",
       "exec 3<&0; \"$0\" NEW.SEG %o a.txt <&3 & \"$0\" NEW.SEG %o b.txt <&3 & \"$0\" NEW.SEG %o c.txt <&3 & "
       "wait",
       3},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      TerminalScript script;
      script.answers = false;
      script.command = {"/bin/sh", "-c", c.script, ProgramPath("VORLANT.LNX")};
      const TerminalRun run = RunOnTerminal("VORLANT.LNX", {}, script);
      EXPECT_EQ(run.exitStatus, 0) << c.what;
      EXPECT_EQ(Count(run.received, kQuery), c.runs) << c.what << ": every run asks, in raw mode";
      EXPECT_TRUE(run.settingsRestored) << c.what << ", round " << round;
    }
  }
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
  const struct {
    const char* what;
    AfterStop afterStop;
    std::string outfile;
  } cases[] = {
      {"bg", AfterStop::kBackground, "out.txt"},
      {"bg, then fg", AfterStop::kBackgroundThenForeground, "notice.fifo"},
  };
  for (const auto& c : cases) {
    TerminalScript script;
    script.session = TerminalSession::kForegroundJob;
    script.keysAtQuery = "\x1a";
    script.afterStop = c.afterStop;
    if (c.outfile == "notice.fifo") script.fifoToRead = Work(c.outfile);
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
      // Written at the close in raw mode: line feeds without returns.
      EXPECT_EQ(run.received, kQuery + kDefault + ColouredBanner(d, kCrLf, kDownOne) + shownNotice +
                                  kWhiteAgain + OnTerminal(shownNotice))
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
TEST_F(TerminalTest, DumbTerminalAndNoColour) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[2];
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
