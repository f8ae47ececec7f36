// The four built programs run on real files in a temporary directory; their
// console text, outfile and exit status are compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"
#include "zone_fixture.h"

namespace {

// The zone placed for the runs: UTC+05:30 all year.
constexpr int32_t kZoneOffset = 19800;
// NEW.SEG is stamped 05-Mar-24 07:08:08, OLD.SEG 20-Jan-24 18:30:00.
constexpr int64_t kNewTime = 1709602689;  // 2024-03-05 01:38:09 UTC
constexpr int64_t kOldTime = 1705755600;  // 2024-01-20 13:00:00 UTC
const char kNewStamp[] = "05-Mar-24 07:08:08";
const char kOldStamp[] = "20-Jan-24 18:30:00";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stamp of `utc` shown `offset` seconds east of UTC, seconds in the
// two-second steps of the packed layout.
std::string StampAt(int64_t utc, int32_t offset) {
  const time_t local = static_cast<time_t>(utc + offset);
  struct tm parts;
  gmtime_r(&local, &parts);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%d-%b-%y %H:%M:", &parts);
  const int seconds = parts.tm_sec / 2 * 2;
  return std::string(stamp) + (seconds < 10 ? "0" : "") + std::to_string(seconds);
}

// The offset the C library gives for the current time in the zone file at
// `path`; TZ is put back afterwards.
int32_t OffsetNowInZone(const std::string& path) {
  const char* saved = getenv("TZ");
  const std::string savedTz = saved != nullptr ? saved : "";
  setenv("TZ", (":" + path).c_str(), 1);
  tzset();
  const time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  if (saved != nullptr) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return static_cast<int32_t>(parts.tm_gmtoff);
}

class ProgramTest : public testing::TestWithParam<Deliverable> {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory();
    chmod(root_.c_str(), 0755);
    work_ = root_ + "/work";
    std::filesystem::create_directories(work_);
    const std::string zones = root_ + "/zones";
    zoneName_ = SystemZoneName();
    if (!zoneName_.empty()) WriteFixtureFile(zones + "/" + zoneName_, FixedOffsetZoneFile(kZoneOffset));
    // TZ is set to another zone to show that it has no effect.
    setup_.environment = {"TZDIR=" + zones, "TZ=America/New_York", "PATH=/usr/bin:/bin"};
    setup_.directory = work_;
    Segment("NEW.SEG", kNewTime);
    Segment("OLD.SEG", kOldTime);
  }
  void TearDown() override { RemoveTree(root_); }

  // Stamps depend on the zone placed under the name /etc/timezone gives.
  bool ZoneReady() const { return !zoneName_.empty(); }

  void Segment(const std::string& name, int64_t mtime) {
    const std::string path = work_ + "/" + name;
    WriteFixtureFile(path, "segment points\n");
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(GetParam().program, arguments, setup_);
  }
  std::string Work(const std::string& name) const { return work_ + "/" + name; }
  std::vector<std::string> WorkEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_, work_, zoneName_;
  RunSetup setup_;
};

#define REQUIRE_ZONE() \
  if (!ZoneReady()) GTEST_SKIP() << "/etc/timezone names no zone that TZDIR can stand in for"

TEST_P(ProgramTest, FewerThanThreeArgumentsShowTheUsage) {
  const Deliverable& d = GetParam();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"NEW.SEG"}, {"NEW.SEG", "OLD.SEG"}}) {
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.output, Banner(d) + Usage(d)) << arguments.size() << " arguments";
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
  EXPECT_EQ(WorkEntries(), std::vector<std::string>({"NEW.SEG", "OLD.SEG"}));
}

TEST_P(ProgramTest, NoticeGoesToTheOutfileAndTheConsole) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string withOld = Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp);
  const std::string withoutOld = Notice(d, "NEW.SEG", kNewStamp);
  const struct {
    std::vector<std::string> arguments;
    std::string notice;
  } cases[] = {
      {{"NEW.SEG", "OLD.SEG", "out.txt"}, withOld},
      {{"NEW.SEG", "OLD.SEG", "out.txt", "ignored", "also ignored"}, withOld},
      {{"NEW.SEG", "%o", "out.txt"}, withoutOld},
      {{"NEW.SEG", "%O", "out.txt"}, withoutOld},
      {{"NEW.SEG", "NEW.SEG", "out.txt"}, Notice(d, "NEW.SEG", kNewStamp, "NEW.SEG", kNewStamp)},
  };
  for (const auto& c : cases) {
    WriteFixtureFile(Work("out.txt"), std::string(600, 'x'));  // an existing outfile is replaced
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.output, Banner(d) + c.notice) << c.arguments[1];
    EXPECT_EQ(ReadFile(Work("out.txt")), c.notice) << c.arguments[1];
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
  }
}

TEST_P(ProgramTest, NoticeShowsNamesAfterTheLastBackslash) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  Segment("C:\\POINTS\\NEW.SEG", kNewTime);
  const std::string oldPath = Work("OLD.SEG");  // slashes separate nothing
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp, oldPath, kOldStamp);
  const ProgramRun run = Run({"C:\\POINTS\\NEW.SEG", oldPath, "out.txt"});
  EXPECT_EQ(run.output, Banner(d) + Redirected(notice));
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
}

TEST_P(ProgramTest, LongNameCutsTheLineAt255) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string longName(240, 'L');
  Segment(longName, kNewTime);
  const std::string notice = Notice(d, longName, kNewStamp, "OLD.SEG", kOldStamp);
  const ProgramRun run = Run({longName, "OLD.SEG", "out.txt"});
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
  EXPECT_EQ(run.output, Banner(d) + Redirected(notice));
  EXPECT_EQ(notice.find('\n'), d.rejection ? 256u : 255u);  // the comma comes on top
}

TEST_P(ProgramTest, LongOutfilePathIsCreatedUnderItsWholeName) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string directory(200, 'd');
  std::filesystem::create_directories(Work(directory));
  const std::string outfile = directory + "/" + std::string(99, 'o');  // 300 bytes
  const ProgramRun run = Run({"NEW.SEG", "%o", outfile});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work(outfile)), Notice(d, "NEW.SEG", kNewStamp));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Work(directory)),
                          std::filesystem::directory_iterator()),
            1);  // nothing under the first 254 bytes of the name
}

TEST_P(ProgramTest, OpenFailureShowsItsMessageAndLeavesTheOutfile) {
  const Deliverable& d = GetParam();
  const std::string longMissing = std::string(150, 'm') + "/" + std::string(149, 'n');
  const struct {
    std::vector<std::string> arguments;
    std::string message;
    int exitStatus;
  } cases[] = {
      {{"MISSING.SEG", "OLD.SEG", "out.txt"}, "Error opening segment file : MISSING.SEG", 2},
      {{"MISSING.SEG", "%0", "out.txt"}, "Error opening segment file : MISSING.SEG", 2},
      {{"NEW.SEG", "%0", "out.txt"}, "Error opening old segment file : %0", 2},
      {{"NEW.SEG", "%o ", "out.txt"}, "Error opening old segment file : %o ", 2},
      {{"NEW.SEG", "OLD.SEG/x", "out.txt"}, "Error opening old segment file : OLD.SEG/x", 3},
      {{"NEW.SEG", "%o", "nodir/out.txt"}, "Error creating outfile : nodir/out.txt", 2},
      {{"NEW.SEG", "%o", "NEW.SEG/out.txt"}, "Error creating outfile : NEW.SEG/out.txt", 3},
      {{"NEW.SEG", "%o", "."}, "Error creating outfile : .", 5},  // a directory
      {{"NEW.SEG", "%o", longMissing}, "Error creating outfile : " + longMissing.substr(0, 254), 2},
  };
  for (const auto& c : cases) {
    WriteFixtureFile(Work("out.txt"), "kept");
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.output, Banner(d) + Redirected(c.message + "\n"));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.message;
    EXPECT_EQ(ReadFile(Work("out.txt")), "kept") << c.message;
  }
}

TEST_P(ProgramTest, EmptyOutfileSendsTheNoticeToStandardOutput) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp);
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", ""});
  EXPECT_EQ(run.output, Banner(d) + notice + notice);
  EXPECT_EQ(run.exitStatus, 0);
}

// With 0, 1 and 2 closed the outfile must not get descriptor 1 and with it
// the console text; the empty new-segment argument stamps descriptor 0.
TEST_P(ProgramTest, ClosedStandardDescriptorsKeepConsoleTextOutOfTheOutfile) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  setup_.closedDescriptors = {0, 1, 2};
  const ProgramRun run = Run({"", "%o", "out.txt"});
  EXPECT_EQ(run.exitStatus, 0);
  struct stat devNull;
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "", StampAt(devNull.st_mtime, kZoneOffset)));
}

// A slim zone file has an empty first block and transitions only up to
// 1990: today's offset comes from its footer rule alone.
TEST_P(ProgramTest, SlimZoneFileStampsByItsFooterRule) {
  REQUIRE_ZONE();
  if (ZicPath().empty()) GTEST_SKIP() << "zic is not installed";
  const Deliverable& d = GetParam();
  const std::string compiled = root_ + "/compiled";
  ASSERT_TRUE(CompileZones(kTestZoneSource, compiled, true));
  const std::string zoneFile = root_ + "/zones/" + zoneName_;
  std::filesystem::copy_file(compiled + "/Test/North", zoneFile,
                             std::filesystem::copy_options::overwrite_existing);
  const int32_t offset = OffsetNowInZone(zoneFile);
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "out.txt"});
  if (OffsetNowInZone(zoneFile) != offset) GTEST_SKIP() << "summer time began or ended during the run";
  const std::string notice =
      Notice(d, "NEW.SEG", StampAt(kNewTime, offset), "OLD.SEG", StampAt(kOldTime, offset));
  EXPECT_EQ(run.output, Banner(d) + notice);
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
}

TEST_P(ProgramTest, FailedWriteStopsTheRunWithTheReport) {
  const Deliverable& d = GetParam();
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "/dev/full"});
  EXPECT_EQ(run.exitStatus, 101);
  ASSERT_EQ(run.output.substr(0, Banner(d).size()), Banner(d));
  const std::string report = run.output.substr(Banner(d).size());
  std::smatch match;
  EXPECT_TRUE(std::regex_match(report, match,
                               std::regex("Runtime error 101 at 0x([0-9A-F]{8})\n  0x([0-9A-F]{8})\n"
                                          "(  0x[0-9A-F]{8}\n)+\n")))
      << report;
  EXPECT_EQ(match[1], match[2]);
}

TEST_P(ProgramTest, OutfileWhereWritingIsDeniedIsAnOpenFailure) {
  const Deliverable& d = GetParam();
  std::filesystem::create_directories(Work("locked"));
  chmod(Work("locked").c_str(), 0555);
  if (geteuid() == 0) {
    setup_.asUnprivilegedUser = true;
    chmod(work_.c_str(), 0777);
  }
  const ProgramRun run = Run({"NEW.SEG", "%o", "locked/out.txt"});
  EXPECT_EQ(run.output, Banner(d) + "Error creating outfile : locked/out.txt\n");
  EXPECT_EQ(run.exitStatus, 5);
  EXPECT_FALSE(std::filesystem::exists(Work("locked/out.txt")));
}

TEST_P(ProgramTest, OutfileOnReadOnlyFileSystemIsAnOpenFailure) {
  const Deliverable& d = GetParam();
  std::filesystem::create_directories(Work("readonly"));
  setup_.readOnlyDirectory = Work("readonly");
  const ProgramRun run = Run({"NEW.SEG", "%o", "readonly/out.txt"});
  if (run.exitStatus == kNoReadOnlyMount) GTEST_SKIP() << "no private mount namespace for a read-only mount";
  EXPECT_EQ(run.output, Banner(d) + "Error creating outfile : readonly/out.txt\n");
  EXPECT_EQ(run.exitStatus, 5);
}

TEST_P(ProgramTest, RunningProgramFileCantBeTheOutfile) {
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
  const ProgramRun run = Run({"NEW.SEG", "%o", "busy"});
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
  if (run.exitStatus == 0) GTEST_SKIP() << "this kernel lets a running program file be written";
  EXPECT_EQ(run.output, Banner(d) + "Error creating outfile : busy\n");
  EXPECT_EQ(run.exitStatus, 162);
}

TEST_P(ProgramTest, OutfileThatIsASegmentFileIsRefused) {
  const Deliverable& d = GetParam();
  const std::string before = ReadFile(Work("NEW.SEG"));
  const ProgramRun run = Run({"NEW.SEG", "%o", "NEW.SEG"});
  EXPECT_EQ(run.output, Banner(d) + "Error creating outfile : NEW.SEG\n");
  EXPECT_EQ(run.exitStatus, 5);
  EXPECT_EQ(ReadFile(Work("NEW.SEG")), before);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ProgramTest, testing::ValuesIn(kDeliverables),
                         [](const testing::TestParamInfo<Deliverable>& param) {
                           std::string name = param.param.program;
                           name[name.find('.')] = '_';
                           return name;
                         });

}  // namespace
