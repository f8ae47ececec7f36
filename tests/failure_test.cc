// Faults and bad input end every run with a clear result and lose nothing:
// the console text, the outfile and the exit status of each are exact, and no
// file but the outfile is ever created or changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"
#include "zone_fixture.h"

namespace {

// 1709602689 is 19787 days and 5889 seconds, so 01:38:09; the expected stamp says 08, the odd
// second taken down to the even one.
constexpr int64_t kSegmentTime = 1709602689;  // stamped 05-Mar-24 01:38:08 in UTC
const char kStamp[] = "05-Mar-24 01:38:08";
// The back-reference makes the second line repeat the address of the first; at least one more
// address line and an empty line must follow.
const std::regex kReport("Runtime error 101 at 0x([0-9A-F]{8})\n  0x\\1\n(  0x[0-9A-F]{8}\n)+\n");

// A file that can't be opened reads as an empty string. On a FIFO the call waits for a writer and
// returns once the writing side is closed.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry under a directory with its kind, size, mode, time and content.
std::map<std::string, std::string> Snapshot(const std::string& directory) {
  // The map sorts by relative path, so two snapshots compare equal whatever order the directory is
  // read in. Access times stay out, since taking a snapshot reads the files.
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    struct stat status;
    // lstat describes a symbolic link itself; following one that points to itself, such as "loop",
    // would fail.
    lstat(entry.path().c_str(), &status);
    std::string state = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
                        std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
    // Only regular files are read: opening a FIFO here would wait for a writer.
    if (S_ISREG(status.st_mode)) state += " " + ReadFile(entry.path());
    entries[entry.path().lexically_relative(directory).string()] = state;
  }
  return entries;
}

// Gives each test a fresh directory tree and a setup_ that the test may change up to its call of
// Run.
class FailureTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory();
    chmod(root_.c_str(), 0755);
    work_ = root_ + "/work";
    std::filesystem::create_directories(work_);
    // chmod ignores the umask, so the unprivileged user can create files here and a refusal comes
    // from a mode that the test itself sets.
    chmod(work_.c_str(), 0777);
    const std::string zones = root_ + "/zones";
    zoneName_ = SystemZoneName();
    // The file under the system's zone name holds a fixed offset of 0, so stamps come out in UTC.
    // Without a name no file is written, and the tests that compare stamps skip.
    if (!zoneName_.empty()) WriteFixtureFile(zones + "/" + zoneName_, FixedOffsetZoneFile(0));
    // This is the program's whole environment; variables of the test process, such as TZ, don't
    // reach it.
    setup_.environment = {"TZDIR=" + zones};
    setup_.directory = work_;
    Segment("NEW.SEG");
    Segment("OLD.SEG");
    // 240 characters still fit in a file name, which may have 255, and push the notice past 256
    // bytes.
    Segment(std::string(240, 'L'));
    WriteFixtureFile(Work("out.txt"), "previous notice\n");
  }
  void TearDown() override {
    std::filesystem::permissions(work_, std::filesystem::perms::all);
    RemoveTree(root_);
  }
  void Segment(const std::string& name) {
    WriteFixtureFile(Work(name), "points\n");
    const struct timespec times[2] = {{kSegmentTime, 0}, {kSegmentTime, 0}};
    // The time is set after the write, which would otherwise replace it with the current one.
    utimensat(AT_FDCWD, Work(name).c_str(), times, 0);
  }
  std::string Work(const std::string& name) const { return work_ + "/" + name; }
  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram("VORLANT.LNX", arguments, setup_);
  }

  std::string root_, work_, zoneName_;
  RunSetup setup_;
};

const Deliverable& kVorlant = kDeliverables[0];

// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would go on.
#define REQUIRE_ZONE() \
  if (zoneName_.empty()) GTEST_SKIP() << "/etc/timezone names no zone that TZDIR can stand in for"

TEST_F(FailureTest, OpenFailuresChangeNothing) {
  mkdir(Work("directory").c_str(), 0755);
  symlink("loop", Work("loop").c_str());
  const std::string tooLong(300, 'x');  // one name longer than the system allows
  const struct {
    std::vector<std::string> arguments;
    std::string message;
    int exitStatus;
  } cases[] = {
      {{"NEW.SEG", "%o", "directory"}, "Error creating outfile : directory", 5},
      {{"NEW.SEG", "%o", "NEW.SEG/out.txt"}, "Error creating outfile : NEW.SEG/out.txt", 3},
      {{"NEW.SEG", "%o", tooLong}, "Error creating outfile : " + tooLong.substr(0, 254), 3},
      {{"NEW.SEG", "%o", "loop"}, "Error creating outfile : loop", 3},
      {{tooLong, "%o", "out.txt"}, "Error opening segment file : " + tooLong.substr(0, 254), 3},
      {{"NEW.SEG", "loop", "out.txt"}, "Error opening old segment file : loop", 3},
      {{"NEW.SEG", "OLD.SEG", "missing/out.txt"}, "Error creating outfile : missing/out.txt", 2},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so that a change is charged to the case that made it.
    const auto before = Snapshot(work_);
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.output, Banner(kVorlant) + Redirected(c.message + "\n")) << c.message;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.message;
    EXPECT_EQ(Snapshot(work_), before) << c.message;
  }
}

TEST_F(FailureTest, FilesTheUserMayNotTouch) {
  // Root passes these permission checks, so under root the program has to run as another user for
  // the modes below to count.
  if (geteuid() == 0) setup_.asUnprivilegedUser = true;
  chmod(Work("OLD.SEG").c_str(), 0);
  chmod(Work("out.txt").c_str(), 0444);
  mkdir(Work("locked").c_str(), 0555);
  // The first case also demands that new.txt, which the user could create, isn't left behind when
  // the old segment file can't be opened.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"NEW.SEG", "OLD.SEG", "new.txt"}, "Error opening old segment file : OLD.SEG"},
      {{"NEW.SEG", "%o", "out.txt"}, "Error creating outfile : out.txt"},
      {{"NEW.SEG", "%o", "locked/out.txt"}, "Error creating outfile : locked/out.txt"},
  };
  for (const auto& c : cases) {
    const auto before = Snapshot(work_);
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.output, Banner(kVorlant) + c.message + "\n");
    EXPECT_EQ(run.exitStatus, 5) << c.message;
    EXPECT_EQ(Snapshot(work_), before) << c.message;
  }
}

// /dev/full opens without error and fails writes with ENOSPC, so the run gets past creating the
// outfile and ends in the report. No stamp is compared, so no zone is needed.
TEST_F(FailureTest, FullDeviceStopsTheRunWithTheReport) {
  const auto before = Snapshot(work_);
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "/dev/full"});
  EXPECT_EQ(run.exitStatus, 101);
  // An ASSERT, since the substr below throws when the output is shorter than the banner.
  ASSERT_EQ(run.output.substr(0, Banner(kVorlant).size()), Banner(kVorlant));
  EXPECT_TRUE(std::regex_match(run.output.substr(Banner(kVorlant).size()), kReport)) << run.output;
  EXPECT_EQ(Snapshot(work_), before);
}

// The first 256 bytes leave when the buffer is full; the rest fails at the
// file size limit. The outfile keeps what was written and nothing more.
TEST_F(FailureTest, WriteThatFailsAfterTheFirst256Bytes) {
  REQUIRE_ZONE();
  const std::string name(240, 'L');
  for (const Deliverable& d : {kDeliverables[0], kDeliverables[2]}) {
    // A write beyond this limit raises SIGXFSZ, whose default action kills the process; exit
    // status 101 shows that the program outlives it.
    setup_.fileSizeLimit = 256;
    const ProgramRun run = RunProgram(d.program, {name, "OLD.SEG", "out.txt"}, setup_);
    const std::string notice = Notice(d, name, kStamp, "OLD.SEG", kStamp);
    // The 240-character name and VORLANT's 17-character lead alone make 257 bytes, one more than
    // the limit.
    ASSERT_GT(notice.size(), 256u);
    EXPECT_EQ(ReadFile(Work("out.txt")), notice.substr(0, 256)) << d.program;
    EXPECT_EQ(run.exitStatus, 101) << d.program;
    ASSERT_EQ(run.output.substr(0, Banner(d).size()), Banner(d));
    EXPECT_TRUE(std::regex_match(run.output.substr(Banner(d).size()), kReport)) << run.output;
  }
}

TEST_F(FailureTest, ConsoleOutputThatCantBeWrittenNeverFailsTheRun) {
  REQUIRE_ZONE();
  const std::string notice = Notice(kVorlant, "NEW.SEG", kStamp, "OLD.SEG", kStamp);
  const std::string console = Banner(kVorlant) + notice;
  setup_.outputFile = root_ + "/console.txt";
  setup_.fileSizeLimit = 200;  // room for the notice, not for all the console text
  // The limit holds for each file by itself, so it must lie between the two sizes: the outfile
  // fits whole, the console file is cut after byte 200.
  ASSERT_GT(console.size(), 200u);
  ASSERT_LT(notice.size(), 200u);
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "out.txt"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
  EXPECT_EQ(ReadFile(setup_.outputFile), console.substr(0, 200));
}

TEST_F(FailureTest, StandardOutputWithoutReaderLosesOnlyTheConsoleText) {
  REQUIRE_ZONE();
  setup_.outputReaderGone = true;
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "new.txt"});
  // The child starts with SIGPIPE at its default action, which would end it at a write to this
  // pipe; signal 0 shows that it survives.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work("new.txt")), Notice(kVorlant, "NEW.SEG", kStamp, "OLD.SEG", kStamp));
}

TEST_F(FailureTest, FifoAsOutfileDeliversTheNoticeToItsReader) {
  REQUIRE_ZONE();
  ASSERT_EQ(mkfifo(Work("notice.fifo").c_str(), 0644), 0);
  std::string received;
  // Opening a FIFO for reading waits for a writer, so the reader needs its own thread while Run
  // drives the program. The main thread looks at the result only after the join.
  std::thread reader([this, &received] { received = ReadFile(Work("notice.fifo")); });
  const ProgramRun run = Run({"NEW.SEG", "%o", "notice.fifo"});
  reader.join();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(received, Notice(kVorlant, "NEW.SEG", kStamp));
  EXPECT_EQ(run.output, Banner(kVorlant) + Notice(kVorlant, "NEW.SEG", kStamp));
}

}  // namespace
