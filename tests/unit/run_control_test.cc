#include "base/run_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/outfile.h"
#include "base/run_files.h"
#include "base/text_file.h"
#include "support/test_util.h"

namespace {

// A run started in the test process: StartRun holds off SIGPIPE and
// SIGXFSZ for good, so the signal mask is put back after each test.
class RunControlTest : public testing::Test {
 protected:
  void SetUp() override {
    PendingIoError = 0;
    ResetRunFiles();
    sigprocmask(SIG_SETMASK, nullptr, &savedMask_);
  }
  void TearDown() override {
    sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    PendingIoError = 0;
    ResetRunFiles();
  }

  sigset_t savedMask_ = {};
};

TEST_F(RunControlTest, LongArgumentsShowTheirFirst254Bytes) {
  std::string exactly254(254, 'a'), exactly255(255, 'b'), long300(300, 'c'), empty;
  char program[] = "PROGRAM";
  char* argv[] = {program, exactly254.data(), exactly255.data(), long300.data(), empty.data(), nullptr};
  StartRun(5, argv);
  EXPECT_EQ(ArgumentCount(), 4);
  EXPECT_EQ(Str(ArgumentText(1)), exactly254);
  EXPECT_EQ(Str(ArgumentText(2)), exactly255.substr(0, 254));
  EXPECT_EQ(Str(ArgumentText(3)), long300.substr(0, 254));
  EXPECT_EQ(std::string(ArgumentName(3)), long300);  // opened whole
  EXPECT_EQ(Str(ArgumentText(4)), "");
  EXPECT_EQ(Str(ArgumentText(5)), "");
  EXPECT_EQ(std::string(ArgumentName(0)), "");
}

// What one run left behind, a pending error and the segment files it
// protected, is gone when the next one starts, which has room for its own
// two.
TEST_F(RunControlTest, StartClearsWhatTheLastRunLeft) {
  const std::string directory = MakeTempDirectory();
  const std::string segments[] = {directory + "/NEW.SEG", directory + "/OLD.SEG"};
  FileStatus status[2];
  for (int i = 0; i < 2; ++i) {
    WriteFixtureFile(segments[i], "points");
    ASSERT_EQ(SysPathStatus(segments[i].c_str(), &status[i]), 0);
    NoteSegmentFile(status[i]);
  }
  PendingIoError = kErrorWriteFailed;

  char program[] = "PROGRAM";
  char* argv[] = {program, nullptr};
  StartRun(1, argv);
  EXPECT_EQ(PendingIoError, 0);
  TextFile file = {};
  for (const std::string& segment : segments) {
    AssignText(file, segment.c_str());
    CreateForWriting(file);
    EXPECT_EQ(TakeIoError(), 0) << segment;
    CloseText(file);
    EXPECT_EQ(ReadFile(segment), "") << segment;
  }
  NoteSegmentFile(status[0]);
  NoteSegmentFile(status[1]);
  for (const std::string& segment : segments) {
    AssignText(file, segment.c_str());
    CreateForWriting(file);
    EXPECT_EQ(TakeIoError(), kErrorAccessDenied) << segment;
  }
  RemoveTree(directory);
}

struct ChildRun {
  std::string output;  // what it wrote to descriptor 1
  int status;          // as waitpid gives it
};

// Runs `body` in a child process, which must end its run there.
ChildRun RunInChild(void (*body)()) {
  ChildRun run = {"", 0};
  int output[2];
  if (pipe(output) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], 1);
    body();
    _exit(99);
  }
  close(output[1]);
  char chunk[256];
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;)
    run.output.append(chunk, static_cast<size_t>(got));
  close(output[0]);
  waitpid(child, &run.status, 0);
  return run;
}

// Holds the failed statement; the report must name an address inside it.
__attribute__((noinline)) void WriteToFullDevice() {
  TextFile file = {};
  AssignText(file, "/dev/full");
  CreateForWriting(file);
  WriteText(0, file, TextOf("lost notice"));
  EndLine(file);
  CloseText(file);
  CheckIo();
  std::puts("not reached");
}

__attribute__((noinline)) void StartAndFail() {
  char program[] = "PROGRAM";
  char* argv[] = {program, nullptr};
  StartRun(1, argv);
  WriteToFullDevice();
}

TEST(FailureStop, ReportNamesTheFailedStatementAndExitsWithItsNumber) {
  const ChildRun run = RunInChild(StartAndFail);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), kErrorWriteFailed);

  const std::optional<FailureReport> report = ParseFailureReport(run.output);
  ASSERT_TRUE(report.has_value()) << run.output;
  EXPECT_EQ(report->errorNumber, kErrorWriteFailed);
  const uintptr_t address = report->address;
  const uintptr_t function = reinterpret_cast<uintptr_t>(&WriteToFullDevice) & 0xFFFFFFFFu;
  EXPECT_GT(address, function);
  EXPECT_LT(address, function + 512);
  // The first trace line is where the failing routine returns to: its caller.
  const uintptr_t returnsTo = report->trace[0];
  const uintptr_t caller = reinterpret_cast<uintptr_t>(&StartAndFail) & 0xFFFFFFFFu;
  EXPECT_GT(returnsTo, caller);
  EXPECT_LT(returnsTo, caller + 512);
}

// The tests' reader of the report takes its layout whole and nothing that
// differs from it by a byte, so that the checks made with it are exact.
TEST(FailureReportReader, TakesTheWholeLayoutAndNothingElse) {
  const std::string report = "Runtime error 101 at 0x0040A1B2\n  0x0040A1B2\n  0x0040A0F0\n  0x00401234\n\n";
  const std::optional<FailureReport> read = ParseFailureReport(report);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->errorNumber, 101);
  EXPECT_EQ(read->address, 0x0040A1B2u);
  EXPECT_EQ(read->trace, (std::vector<uint32_t>{0x0040A0F0u, 0x00401234u}));
  EXPECT_TRUE(IsFailureReport(report, 101));
  EXPECT_FALSE(IsFailureReport(report, 102));
  EXPECT_FALSE(IsFailureReport(report, 1));

  const struct {
    const char* what;
    std::string text;
  } notReports[] = {
      {"nothing", ""},
      {"a byte before", " " + report},
      {"a byte after", report + "\n"},
      {"no empty line at the end", report.substr(0, report.size() - 1)},
      {"no trace line", "Runtime error 101 at 0x0040A1B2\n  0x0040A1B2\n\n"},
      {"the address differing on its second line",
       "Runtime error 101 at 0x0040A1B2\n  0x0040A1B3\n  0x0040A0F0\n\n"},
      {"a small hexadecimal digit", "Runtime error 101 at 0x0040a1B2\n  0x0040a1B2\n  0x0040A0F0\n\n"},
      {"seven digits", "Runtime error 101 at 0x040A1B2\n  0x040A1B2\n  0x0040A0F0\n\n"},
      {"nine digits", "Runtime error 101 at 0x00040A1B2\n  0x00040A1B2\n  0x0040A0F0\n\n"},
      {"seven digits in the trace", "Runtime error 101 at 0x0040A1B2\n  0x0040A1B2\n  0x040A0F0\n\n"},
      {"a leading zero in the number", "Runtime error 0101 at 0x0040A1B2\n  0x0040A1B2\n  0x0040A0F0\n\n"},
      {"no number", "Runtime error  at 0x0040A1B2\n  0x0040A1B2\n  0x0040A0F0\n\n"},
      {"three spaces before a trace line",
       "Runtime error 101 at 0x0040A1B2\n  0x0040A1B2\n   0x0040A0F0\n\n"},
      {"CR LF line ends", "Runtime error 101 at 0x0040A1B2\r\n  0x0040A1B2\r\n  0x0040A0F0\r\n\r\n"},
      {"another first line", "Runtime Error 101 at 0x0040A1B2\n  0x0040A1B2\n  0x0040A0F0\n\n"},
  };
  for (const auto& c : notReports) EXPECT_FALSE(ParseFailureReport(c.text).has_value()) << c.what;
}

// Three steps that mark on descriptor 1 where the run is: a capital when a
// step starts, its small letter when it finishes, '|' once all have started.
// The run ends as the test asks, in the second step's start or after all.
enum class RunEnd { kEndRun, kFailRun, kEndInSecondStart };
RunEnd HowTheRunEnds = RunEnd::kEndRun;

void Mark(char step) { [[maybe_unused]] const ssize_t written = write(1, &step, 1); }
void StartA() { Mark('A'); }
void FinishA() { Mark('a'); }
void StartB() {
  Mark('B');
  if (HowTheRunEnds == RunEnd::kEndInSecondStart) EndRun(3);
}
void FinishB() { Mark('b'); }
void StartC() { Mark('C'); }

void RunThreeSteps() {
  RegisterStartStep(StartA, FinishA);
  RegisterStartStep(StartB, FinishB);
  RegisterStartStep(StartC, nullptr);
  char program[] = "PROGRAM";
  char* argv[] = {program, nullptr};
  StartRun(1, argv);
  Mark('|');
  if (HowTheRunEnds == RunEnd::kFailRun) FailRun(kErrorWriteFailed);
  EndRun(7);
}

// Finish steps run in reverse, only for steps whose start has returned, and
// before the failure report.
TEST(RunSteps, StartInOrderAndFinishInReverseAtEveryEnd) {
  const struct {
    const char* what;
    RunEnd end;
    std::string marks;
    int exitStatus;
  } cases[] = {
      {"EndRun", RunEnd::kEndRun, "ABC|ba", 7},
      {"FailRun", RunEnd::kFailRun, "ABC|ba", kErrorWriteFailed},
      {"EndRun in a start step", RunEnd::kEndInSecondStart, "ABa", 3},
  };
  for (const auto& c : cases) {
    HowTheRunEnds = c.end;
    const ChildRun run = RunInChild(RunThreeSteps);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(run.status), c.exitStatus) << c.what;
    EXPECT_EQ(run.output.substr(0, c.marks.size()), c.marks) << c.what;
    const std::string rest = run.output.substr(std::min(c.marks.size(), run.output.size()));
    if (c.end == RunEnd::kFailRun) {
      EXPECT_TRUE(IsFailureReport(rest, kErrorWriteFailed)) << rest;
    } else {
      EXPECT_EQ(rest, "") << c.what;
    }
  }
}

}  // namespace
