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
// the terminal's settings put back first. Ctrl-C still works in raw mode.
TEST_F(TerminalTest, SignalThatEndsTheRunRestoresTheTerminalFirst) {
  const struct {
    int signal;
    std::string keys;
  } cases[] = {
      {SIGTERM, ""}, {SIGHUP, ""},     {SIGINT, ""},      {SIGQUIT, ""},
      {SIGSEGV, ""}, {SIGINT, "\x03"}, {SIGQUIT, "\x1c"},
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
  } cases[] = {
      {"a line typed ahead", TerminalInput::kTerminal, "echo TYPED\r", false, homed, "echo TYPED\n"},
      {"half a line typed ahead", TerminalInput::kTerminal, "echo TYP", false, homed, "echo TYP"},
      {"the reply in two pieces", TerminalInput::kTerminal, "", true, asked, ""},
      {"input from another terminal", TerminalInput::kOtherTerminal, "", false, homed, ""},
      {"input from the terminal, read-only", TerminalInput::kTerminalReadOnly, "", false, homed, ""},
      {"input from /dev/null", TerminalInput::kDevNull, "", false, homed, ""},
  };
  for (const auto& c : cases) {
    TerminalScript script;
    script.input = c.input;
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
  script.command = {"/bin/bash", "-c", "set -m; " + ProgramPath(d.program) + " NEW.SEG %o out.txt & wait $!"};
  const TerminalRun run = RunOnTerminal(d.program, {}, script);
  std::string expected = Banner(d) + Notice(d, "NEW.SEG", kNewStamp);
  for (size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) expected.insert(at, "\r");
  EXPECT_EQ(run.received.substr(0, expected.size()), expected);  // the shell may report the job after it
  EXPECT_EQ(run.received.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.settingsRestored);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp));
}

// A file name can hold bytes that command a terminal: the cursor report
// request (the terminal would type its answer), a window title, hiding the
// cursor, a shift to another character set. On the terminal they show as
// text with '?' for each control byte; the outfile and redirected console
// text keep the name as it is.
TEST_F(TerminalTest, NamesThatWouldCommandTheTerminalShowAsText) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"\x1b[6n.SEG", "?[6n.SEG"},
      {"\x1b]0;title\x07.SEG", "?]0;title?.SEG"},
      {"\x1b[?25l.SEG", "?[?25l.SEG"},
      {"\x0e.SEG", "?.SEG"},
  };
  for (const auto& c : cases) {
    Segment(c.name, kNewTime);
    const std::string notice = Notice(d, c.name, kNewStamp);
    TerminalScript script;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {c.name, "%o", "out.txt"}, script);
    EXPECT_EQ(run.received, kQuery + kDefault + NoticeRun(d, c.shown)) << c.shown;
    EXPECT_EQ(ReadFile(Work("out.txt")), notice) << c.shown;
    const ProgramRun redirected = Run(d.program, {c.name, "%o", "out.txt"});
    EXPECT_EQ(redirected.output, Banner(d) + notice) << c.shown;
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
