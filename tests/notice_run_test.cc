/*
 * Checks how notice texts are built, how arguments are stored and how a failed write ends the
 * program. The text tests call one function on fixed inputs and compare the result byte for byte.
 * The failure test needs a process of its own, because the stop it provokes ends the process: a
 * forked child fails on purpose, and the parent reads its report through a pipe and then checks
 * its exit status.
 */
#include "core/notice_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "console/run_control.h"
#include "test_util.h"

namespace {

// Slashes and colons don't separate: "dir\sub/file" shows "sub/file", and a trailing backslash
// leaves an empty name.
TEST(DisplayName, CutsAtTheLastBackslashOnly) {
  const struct {
    const char* argument;
    const char* shown;
  } cases[] = {
      {"a\\b\\c", "c"},
      {"\\c", "c"},
      {"a\\\\b", "b"},
      {"dir\\sub/file", "sub/file"},
      {"dir/sub\\file", "file"},
      {"C:\\POINTS\\NEW.SEG", "NEW.SEG"},
      {"/var/spool/points/new.seg", "/var/spool/points/new.seg"},
      {"ends\\", ""},
      {"\\", ""},
      {"", ""},
      {"C:NEW.SEG", "C:NEW.SEG"},
      {" spaced \\ name.SEG ", " name.SEG "},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(DisplayName(TextOf(c.argument))), c.shown) << c.argument;
}

TEST(OldFileMarker, OnlyPercentOInEitherCase) {
  EXPECT_TRUE(IsOldFileMarker(TextOf("%o")));
  EXPECT_TRUE(IsOldFileMarker(TextOf("%O")));
  for (const char* other : {"%0", "%o ", " %o", "%", "o", "", "%oo", "%%o"}) {
    EXPECT_FALSE(IsOldFileMarker(TextOf(other))) << '"' << other << '"';
  }
}

TEST(NoticeLine, JoinsItsPiecesAndKeeps255) {
  const NoticeLineTexts texts = {"Bad segment file ", " wasn't accepted"};
  EXPECT_EQ(Str(NoticeLine(texts, TextOf("NEW.SEG"), TextOf("05-Mar-24 07:08:08"))),
            "Bad segment file \"NEW.SEG\" dated 05-Mar-24 07:08:08 wasn't accepted");
  // The opening text takes 17 bytes, the quoted name 232 and " dated " 7, which makes 256, so the
  // cut at 255 already drops the space before the date.
  const std::string longName(230, 'n');
  const std::string line = Str(NoticeLine(texts, TextOf(longName.c_str()), TextOf("05-Mar-24 07:08:08")));
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(line, ("Bad segment file \"" + longName + "\" dated 05-Mar-24 07:08:08").substr(0, 255));
}

TEST(Arguments, LongArgumentsShowTheirFirst254Bytes) {
  std::string exactly254(254, 'a'), exactly255(255, 'b'), long300(300, 'c'), empty;
  char program[] = "PROGRAM";
  char* argv[] = {program, exactly254.data(), exactly255.data(), long300.data(), empty.data(), nullptr};
  // The count of 5 includes the program name, so four arguments remain, numbered from 1.
  StartRun(5, argv);
  EXPECT_EQ(ArgumentCount(), 4);
  EXPECT_EQ(Str(ArgumentText(1)), exactly254);
  EXPECT_EQ(Str(ArgumentText(2)), exactly255.substr(0, 254));
  EXPECT_EQ(Str(ArgumentText(3)), long300.substr(0, 254));
  EXPECT_EQ(std::string(ArgumentName(3)), long300);  // opened whole
  EXPECT_EQ(Str(ArgumentText(4)), "");
  // An index past the last argument gives an empty text, and index 0 doesn't give the program
  // name.
  EXPECT_EQ(Str(ArgumentText(5)), "");
  EXPECT_EQ(std::string(ArgumentName(0)), "");
}

// Holds the failed statement; the report must name an address inside it.
__attribute__((noinline)) void WriteToFullDevice() {
  TextFile file = {};
  // On Linux this device opens normally but fails each write with ENOSPC.
  AssignText(file, "/dev/full");
  CreateForWriting(file);
  WriteText(0, file, TextOf("lost notice"));
  EndLine(file);
  CloseText(file);
  CheckIo();
  std::puts("not reached");
}

// Kept out of line so that the return address in the trace falls inside this function.
__attribute__((noinline)) void StartAndFail() {
  char program[] = "PROGRAM";
  char* argv[] = {program, nullptr};
  StartRun(1, argv);
  WriteToFullDevice();
}

TEST(FailureStop, ReportNamesTheFailedStatementAndExitsWithItsNumber) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], 1);
    StartAndFail();
    // Reached only if the failure didn't stop the child, which must not run on into the parent's
    // checks.
    _exit(99);
  }
  // While the parent holds this write end open, the read loop below would never see end of file.
  close(output[1]);
  std::string report;
  char chunk[256];
  // Draining the pipe before waiting keeps a child with a long report from blocking on a full
  // pipe.
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<size_t>(got));
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kErrorWriteFailed);

  std::smatch match;
  ASSERT_TRUE(std::regex_match(report, match, std::regex(FailureReportPattern(kErrorWriteFailed)))) << report;
  const uintptr_t address = std::stoul(match[1], nullptr, 16);
  // A forked child keeps its parent's address layout, so the parent's own function address can be
  // compared with the reported one.
  const uintptr_t function = reinterpret_cast<uintptr_t>(&WriteToFullDevice) & 0xFFFFFFFFu;
  EXPECT_GT(address, function);
  EXPECT_LT(address, function + 512);
  // The first trace line is where the failing routine returns to: its caller.
  const uintptr_t returnsTo = std::stoul(match[2].str().substr(4, 8), nullptr, 16);
  const uintptr_t caller = reinterpret_cast<uintptr_t>(&StartAndFail) & 0xFFFFFFFFu;
  EXPECT_GT(returnsTo, caller);
  EXPECT_LT(returnsTo, caller + 512);
}

}  // namespace
