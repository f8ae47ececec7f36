// Faults and bad input end every run with a clear result and lose nothing:
// the console text, the outfile and the exit status of each are exact, and no
// file but the outfile is ever created or changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text_file.h"
#include "programs/end_to_end.h"
#include "support/test_util.h"

namespace {

using FailureTest = EachProgramTest;

// Every open that fails: its message with the argument as given, the open's
// error number as exit status, and not a byte changed in the directory.
TEST_P(FailureTest, OpenFailuresChangeNothing) {
  const Deliverable& d = GetParam();
  WriteFixtureFile(Work("out.txt"), "previous notice\n");
  WriteFixtureFile(Work("kept.txt"), "kept\n");
  chmod(Work("kept.txt").c_str(), 0444);
  WriteFixtureFile(Work("secret.seg"), "points\n");
  chmod(Work("secret.seg").c_str(), 0);
  mkdir(Work("directory").c_str(), 0755);
  mkdir(Work("locked").c_str(), 0555);
  symlink("loop", Work("loop").c_str());
  link(Work("OLD.SEG").c_str(), Work("link.seg").c_str());
  symlink("OLD.SEG", Work("alias.seg").c_str());
  mkfifo(Work("points.fifo").c_str(), 0644);
  SetModified("points.fifo", kOldTime);
  const std::string tooLong(300, 'x');  // one name longer than the system allows
  const std::string longMissing = std::string(150, 'm') + "/" + std::string(149, 'n');
  const char* const kNew = "Error opening segment file : ";
  const char* const kOld = "Error opening old segment file : ";
  const char* const kOut = "Error creating outfile : ";
  const struct {
    std::vector<std::string> arguments;
    std::string message;
    uint16_t exitStatus;
    bool asNobody = false;   // when the tests run as root
    std::string input = "";  // standard input's file
  } cases[] = {
      {{"MISSING.SEG", "OLD.SEG", "out.txt"}, kNew + std::string("MISSING.SEG"), kErrorFileNotFound},
      {{"MISSING.SEG", "%0", "out.txt"}, kNew + std::string("MISSING.SEG"), kErrorFileNotFound},
      {{tooLong, "%o", "out.txt"}, kNew + tooLong.substr(0, 254), kErrorPathNotFound},
      {{"NEW.SEG", "%0", "out.txt"}, kOld + std::string("%0"), kErrorFileNotFound},
      {{"NEW.SEG", "%o ", "out.txt"}, kOld + std::string("%o "), kErrorFileNotFound},
      {{"NEW.SEG", "OLD.SEG/x", "out.txt"}, kOld + std::string("OLD.SEG/x"), kErrorPathNotFound},
      {{"NEW.SEG", "loop", "out.txt"}, kOld + std::string("loop"), kErrorPathNotFound},
      {{"NEW.SEG", "secret.seg", "new.txt"}, kOld + std::string("secret.seg"), kErrorAccessDenied, true},
      {{"NEW.SEG", "%o", "nodir/out.txt"}, kOut + std::string("nodir/out.txt"), kErrorFileNotFound},
      {{"NEW.SEG", "OLD.SEG", "missing/out.txt"}, kOut + std::string("missing/out.txt"), kErrorFileNotFound},
      {{"NEW.SEG", "%o", longMissing}, kOut + longMissing.substr(0, 254), kErrorFileNotFound},
      {{"NEW.SEG", "%o", "NEW.SEG/out.txt"}, kOut + std::string("NEW.SEG/out.txt"), kErrorPathNotFound},
      {{"NEW.SEG", "%o", tooLong}, kOut + tooLong.substr(0, 254), kErrorPathNotFound},
      {{"NEW.SEG", "%o", "loop"}, kOut + std::string("loop"), kErrorPathNotFound},
      {{"NEW.SEG", "%o", "."}, kOut + std::string("."), kErrorAccessDenied},  // a directory
      {{"NEW.SEG", "%o", "directory"}, kOut + std::string("directory"), kErrorAccessDenied},
      {{"NEW.SEG", "%o", "kept.txt"}, kOut + std::string("kept.txt"), kErrorAccessDenied, true},
      {{"NEW.SEG", "%o", "locked/out.txt"}, kOut + std::string("locked/out.txt"), kErrorAccessDenied, true},
      // The outfile is one of the segment files, under any name.
      {{"NEW.SEG", "%o", "NEW.SEG"}, kOut + std::string("NEW.SEG"), kErrorAccessDenied},
      {{"NEW.SEG", "OLD.SEG", "OLD.SEG"}, kOut + std::string("OLD.SEG"), kErrorAccessDenied},
      {{"NEW.SEG", "OLD.SEG", Work("OLD.SEG")}, kOut + Work("OLD.SEG"), kErrorAccessDenied},
      {{"NEW.SEG", "OLD.SEG", "link.seg"}, kOut + std::string("link.seg"), kErrorAccessDenied},
      {{"NEW.SEG", "OLD.SEG", "alias.seg"}, kOut + std::string("alias.seg"), kErrorAccessDenied},
      {{"", "%o", "NEW.SEG"}, kOut + std::string("NEW.SEG"), kErrorAccessDenied, false, Work("NEW.SEG")},
      // A FIFO that is a segment file, at once: no reader will ever come.
      {{"points.fifo", "%o", "points.fifo"}, kOut + std::string("points.fifo"), kErrorAccessDenied},
      {{"NEW.SEG", "points.fifo", "points.fifo"}, kOut + std::string("points.fifo"), kErrorAccessDenied},
  };
  for (const auto& c : cases) {
    setup_.asUnprivilegedUser = c.asNobody && geteuid() == 0;
    setup_.inputFile = c.input;
    const auto before = Snapshot();
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.output, Banner(d) + Redirected(c.message + "\n")) << c.message;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.message;
    EXPECT_EQ(Snapshot(), before) << c.message;
  }
}

TEST_P(FailureTest, OutfileOnReadOnlyFileSystemIsAnOpenFailure) {
  const Deliverable& d = GetParam();
  std::filesystem::create_directories(Work("readonly"));
  setup_.readOnlyDirectory = Work("readonly");
  const ProgramRun run = Run({"NEW.SEG", "%o", "readonly/out.txt"});
  if (run.exitStatus == kNoReadOnlyMount) GTEST_SKIP() << "no private mount namespace for a read-only mount";
  EXPECT_EQ(run.output, Banner(d) + "Error creating outfile : readonly/out.txt\n");
  EXPECT_EQ(run.exitStatus, kErrorAccessDenied);
}

TEST_P(FailureTest, RunningProgramFileCantBeTheOutfile) {
  const Deliverable& d = GetParam();
  std::filesystem::copy_file("/bin/sleep", Work("busy"));
  chmod(Work("busy").c_str(), 0755);
  const pid_t sleeper = fork();
  if (sleeper == 0) {
    execl(Work("busy").c_str(), "busy", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the copy is the running program of the child.
  const std::string exe = "/proc/" + std::to_string(sleeper) + "/exe";
  std::error_code error;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (std::filesystem::read_symlink(exe, error) == Work("busy")) break;
    usleep(10000);
  }
  const auto before = Snapshot();
  const ProgramRun run = Run({"NEW.SEG", "%o", "busy"});
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
  if (run.exitStatus == 0) GTEST_SKIP() << "this kernel lets a running program file be written";
  EXPECT_EQ(run.output, Banner(d) + "Error creating outfile : busy\n");
  EXPECT_EQ(run.exitStatus, kErrorFileBusy);
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(FailureTest, FullDeviceStopsTheRunWithTheReport) {
  const Deliverable& d = GetParam();
  const auto before = Snapshot();
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "/dev/full"});
  EXPECT_EQ(run.exitStatus, kErrorWriteFailed);
  ASSERT_EQ(run.output.substr(0, Banner(d).size()), Banner(d));
  EXPECT_TRUE(IsFailureReport(run.output.substr(Banner(d).size()), kErrorWriteFailed)) << run.output;
  EXPECT_EQ(Snapshot(), before);
}

// A write past the file size limit fails with the report: none of the
// notice fits under a limit of 0, the first 256 bytes under 256, and the
// outfile keeps exactly what was written. The limit's signal must not end
// the process.
TEST_P(FailureTest, WriteThatFailsAtTheFileSizeLimit) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string name(240, 'L');
  Segment(name, kNewTime);
  const struct {
    long limit;
    std::string segment;
  } cases[] = {{0, "NEW.SEG"}, {256, name}};
  for (const auto& c : cases) {
    WriteFixtureFile(Work("out.txt"), "previous notice\n");
    setup_.fileSizeLimit = c.limit;
    const ProgramRun run = Run({c.segment, "OLD.SEG", "out.txt"});
    const std::string notice = Notice(d, c.segment, kNewStamp, "OLD.SEG", kOldStamp);
    ASSERT_GT(notice.size(), static_cast<size_t>(c.limit));
    EXPECT_EQ(ReadFile(Work("out.txt")), notice.substr(0, static_cast<size_t>(c.limit))) << c.limit;
    EXPECT_EQ(run.signal, 0) << c.limit;
    EXPECT_EQ(run.exitStatus, kErrorWriteFailed) << c.limit;
    ASSERT_EQ(run.output.substr(0, Banner(d).size()), Banner(d));
    EXPECT_TRUE(IsFailureReport(run.output.substr(Banner(d).size()), kErrorWriteFailed)) << run.output;
  }
}

// Console output that can't be written (a file at its size limit, a pipe
// whose reader has gone) is lost, and the run goes on to write its notice.
TEST_P(FailureTest, ConsoleThatCantBeWrittenLosesOnlyTheConsoleText) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp);
  const std::string console = Banner(d) + notice;
  ASSERT_GT(console.size(), 200u);
  ASSERT_LT(notice.size(), 200u);
  const std::string consoleFile = root_ + "/console.txt";
  RunSetup atLimit = setup_, readerGone = setup_;
  atLimit.outputFile = consoleFile;
  atLimit.fileSizeLimit = 200;  // room for the notice, not for all the console text
  readerGone.outputReaderGone = true;
  for (const RunSetup& setup : {atLimit, readerGone}) {
    WriteFixtureFile(Work("out.txt"), "previous notice\n");
    const ProgramRun run = RunProgram(d.program, {"NEW.SEG", "OLD.SEG", "out.txt"}, setup);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(Work("out.txt")), notice);
  }
  EXPECT_EQ(ReadFile(consoleFile), console.substr(0, 200));
}

// A FIFO outfile waits for its reader, also when a segment file is another
// FIFO (the outfile is then tried without waiting first).
TEST_P(FailureTest, FifoAsOutfileDeliversTheNoticeToItsReader) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  ASSERT_EQ(mkfifo(Work("notice.fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Work("points.fifo").c_str(), 0644), 0);
  SetModified("points.fifo", kNewTime);
  for (const std::string segment : {"NEW.SEG", "points.fifo"}) {
    std::string received;
    std::thread reader([this, &received] {
      usleep(200000);  // the run is waiting by then
      received = ReadFile(Work("notice.fifo"));
    });
    const ProgramRun run = Run({segment, "%o", "notice.fifo"});
    reader.join();
    EXPECT_EQ(run.exitStatus, 0) << segment;
    EXPECT_EQ(received, Notice(d, segment, kNewStamp)) << segment;
    EXPECT_EQ(run.output, Banner(d) + Notice(d, segment, kNewStamp)) << segment;
  }
}

INSTANTIATE_FOR_EACH_PROGRAM(FailureTest);

// A process of its own that holds a write lock on `path` for `seconds`,
// from the time this returns. (A process loses its locks on a file when it
// closes any descriptor of it, as Snapshot does.)
pid_t HoldLock(const std::string& path, unsigned seconds) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t holder = fork();
  if (holder == 0) {
    const int locked = open(path.c_str(), O_RDWR);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (locked < 0 || fcntl(locked, F_SETLK, &whole) != 0) _exit(1);
    (void)!write(ready[1], "l", 1);
    sleep(seconds);
    _exit(0);
  }
  char locked = 0;
  const bool holding = read(ready[0], &locked, 1) == 1;
  close(ready[0]);
  close(ready[1]);
  return holding ? holder : -1;
}

// Another process's lock on the outfile is waited for, but not for ever:
// one let go within the bound gives way to the notice; one held past it
// (by a run that is stopped, say) makes the open fail as access denied
// after 10 s, the file left as it was.
TEST_F(WaitTest, LockedOutfileIsWaitedForTenSecondsAtMost) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  for (const bool letGo : {true, false}) {
    WriteFixtureFile(Work("out.txt"), "previous notice\n");
    const pid_t holder = HoldLock(Work("out.txt"), letGo ? 1 : 30);
    ASSERT_GT(holder, 0);
    const auto before = Snapshot();
    setup_.timeLimitSeconds = 20;
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = Run(d.program, {"NEW.SEG", "%o", "out.txt"});
    const auto waited = std::chrono::steady_clock::now() - start;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    if (letGo) {
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp));
      EXPECT_GE(waited, std::chrono::milliseconds(900));
      EXPECT_LT(waited, std::chrono::seconds(10));
    } else {
      EXPECT_EQ(run.output, Banner(d) + "Error creating outfile : out.txt\n");
      EXPECT_EQ(run.exitStatus, kErrorAccessDenied);
      EXPECT_EQ(Snapshot(), before);
      EXPECT_GE(waited, std::chrono::seconds(10));
      EXPECT_LT(waited, std::chrono::seconds(12));
    }
  }
}

// The outfile moved away or removed while a run waits for its lock: once
// the lock comes, the name no longer names the file locked, so the run
// opens the name again; the notice lands where the name points, and the
// file moved away keeps what it held.
TEST_F(EndToEndTest, OutfileMovedWhileTheRunWaitsForItsLock) {
  REQUIRE_ZONE();
  const Deliverable& d = kDeliverables[0];
  for (const bool removed : {false, true}) {
    const char* what = removed ? "removed" : "moved";
    WriteFixtureFile(Work("out.txt"), "previous notice\n");
    std::filesystem::remove(Work("out.old"));
    const pid_t holder = HoldLock(Work("out.txt"), 30);
    ASSERT_GT(holder, 0);
    const int opens = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(opens, Work("out.txt").c_str(), IN_OPEN), 0);
    ProgramRun run;
    std::thread runner([this, program = d.program, &run] {
      run = Run(program, {"NEW.SEG", "%o", "out.txt"});
    });
    struct pollfd opened = {opens, POLLIN, 0};
    EXPECT_EQ(poll(&opened, 1, 5000), 1) << "the run opens the outfile";  // and waits for its lock now
    if (removed) {
      std::filesystem::remove(Work("out.txt"));
    } else {
      std::filesystem::rename(Work("out.txt"), Work("out.old"));
      WriteFixtureFile(Work("out.txt"), "fresh\n");
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    runner.join();
    close(opens);
    EXPECT_EQ(run.exitStatus, 0) << what;
    EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp)) << what;
    if (!removed) {
      EXPECT_EQ(ReadFile(Work("out.old")), "previous notice\n");
    }
  }
}

}  // namespace
