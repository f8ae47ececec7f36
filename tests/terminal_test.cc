// The built programs on a pseudo-terminal that the test plays: raw mode, the
// cursor-position query, colours and line ends as the terminal receives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"
#include "zone_fixture.h"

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

constexpr int64_t kNewTime = 1709602689;  // stamped 05-Mar-24 01:38:08 in UTC
const char kNewStamp[] = "05-Mar-24 01:38:08";

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory();
    work_ = root_ + "/work";
    std::filesystem::create_directories(work_);
    const std::string zones = root_ + "/zones";
    zoneName_ = SystemZoneName();
    if (!zoneName_.empty()) WriteFixtureFile(zones + "/" + zoneName_, FixedOffsetZoneFile(0));
    setup_.environment = {"TZDIR=" + zones, "TERM=xterm"};
    setup_.directory = work_;
    const std::string segment = work_ + "/NEW.SEG";
    WriteFixtureFile(segment, "points\n");
    const struct timespec times[2] = {{kNewTime, 0}, {kNewTime, 0}};
    utimensat(AT_FDCWD, segment.c_str(), times, 0);
  }
  void TearDown() override { RemoveTree(root_); }

  // The banner as the terminal gets it, `lineEnd` being what a line end
  // becomes and `emptyLine` what an empty line becomes.
  static std::string ColouredBanner(const Deliverable& d, const std::string& lineEnd,
                                    const std::string& emptyLine) {
    return kWhite + d.title + kLightCyan + d.tagLine + lineEnd + kYellow + kMakersNotice + lineEnd +
           emptyLine;
  }

  // The banner and the usage text as the terminal gets them.
  static std::string UsageRun(const Deliverable& d, const std::string& lineEnd,
                              const std::string& emptyLine) {
    return ColouredBanner(d, lineEnd, emptyLine) + kDefault + d.usageFirstLine + lineEnd +
           "QUIRDO, v0.11.beta and later" + lineEnd + emptyLine + kWhite + d.usageLine + kDefault + lineEnd;
  }

  std::string root_, work_, zoneName_;
  RunSetup setup_;
};

TEST_F(TerminalTest, UsageWithTheCursorReportedAboveTheBottomRow) {
  for (const Deliverable& d : kDeliverables) {
    TerminalScript script;
    script.replyRow = 5;
    const TerminalRun run = RunOnTerminal(d.program, {}, setup_, script);
    EXPECT_EQ(run.received, kQuery + kDefault + UsageRun(d, kCrLf, kDownOne)) << d.program;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.settingsRestored) << d.program;
  }
}

TEST_F(TerminalTest, UsageWithTheCursorReportedOnTheBottomRow) {
  const Deliverable& d = kDeliverables[2];
  TerminalScript script;
  script.replyRow = 24;
  const TerminalRun run = RunOnTerminal(d.program, {}, setup_, script);
  EXPECT_EQ(run.received, kQuery + kDefault + UsageRun(d, kLfCr, kLfCr));
  EXPECT_TRUE(run.settingsRestored);
}

TEST_F(TerminalTest, SilentTerminalGetsTheCursorHomedAfterTheWait) {
  const Deliverable& d = kDeliverables[0];
  TerminalScript script;
  script.answers = false;
  const TerminalRun run = RunOnTerminal(d.program, {"a"}, setup_, script);
  EXPECT_EQ(run.received, kQuery + kHome + kDefault + UsageRun(d, kCrLf, kDownOne));
  EXPECT_GE(run.milliseconds, 1000);
  EXPECT_TRUE(run.settingsRestored);
}

TEST_F(TerminalTest, InputNotFromTheTerminalHomesWithoutAsking) {
  const Deliverable& d = kDeliverables[1];
  TerminalScript script;
  script.input = TerminalInput::kDevNull;
  const TerminalRun run = RunOnTerminal(d.program, {}, setup_, script);
  EXPECT_FALSE(run.queried);
  EXPECT_EQ(run.received, kHome + kDefault + UsageRun(d, kCrLf, kDownOne));
  EXPECT_LT(run.milliseconds, 1000);
}

TEST_F(TerminalTest, NoticeIsEchoedInWhiteAndTheColourStays) {
  if (zoneName_.empty()) GTEST_SKIP() << "/etc/timezone names no zone that TZDIR can stand in for";
  const Deliverable& d = kDeliverables[0];
  TerminalScript script;
  script.replyRow = 3;
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "NEW.SEG", "out.txt"}, setup_, script);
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
  const TerminalRun run = RunOnTerminal(d.program, {"MISSING.SEG", "%o", "out.txt"}, setup_, script);
  const std::string banner = ColouredBanner(d, kLfCr, kLfCr);
  EXPECT_EQ(run.received, kQuery + kDefault + banner + "Error opening segment file : MISSING.SEG" + kLfCr);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(run.settingsRestored);
}

TEST_F(TerminalTest, FailureStopRestoresTheTerminalBeforeItsReport) {
  const Deliverable& d = kDeliverables[3];
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "/dev/full"}, setup_, TerminalScript{});
  EXPECT_EQ(run.exitStatus, 101);
  EXPECT_TRUE(run.settingsRestored);
  // The terminal's own output processing is back: the report's line feeds
  // arrive as CR LF, and the report holds no colour sequence.
  const size_t report = run.received.find("Runtime error 101 at 0x");
  ASSERT_NE(report, std::string::npos) << run.received;
  EXPECT_EQ(run.received.find('\x1b', report), std::string::npos);
  EXPECT_EQ(run.received.substr(report + 31, 4), "\r\n  ");
}

// A real terminal emulator: the screen it shows afterwards, read back with
// its attributes.
TEST_F(TerminalTest, ScreenOfARealTerminalEmulator) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  if (zoneName_.empty()) GTEST_SKIP() << "/etc/timezone names no zone that TZDIR can stand in for";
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
