// The built programs in small and crowded environments: closed standard
// descriptors, a chroot without /dev, a small stack, a FIFO for a segment
// file, and many runs writing one outfile at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "programs/end_to_end.h"
#include "support/test_util.h"
#include "support/zone_fixture.h"

namespace {

using EnvironmentTest = EachProgramTest;

// With 0, 1 and 2 closed the outfile must not get descriptor 1 and with it
// the console text; the empty new-segment argument stamps descriptor 0,
// which the run gives /dev/null.
TEST_P(EnvironmentTest, ClosedStandardDescriptorsKeepConsoleTextOutOfTheOutfile) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  setup_.closedDescriptors = {0, 1, 2};
  const ProgramRun run = Run({"", "%o", "out.txt"});
  EXPECT_EQ(run.exitStatus, 0);
  struct stat devNull;
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "", StampAt(devNull.st_mtime, kZoneOffset)));
}

// A limit on open files below 3 keeps a run from looking at all three
// standard descriptors at once; a closed descriptor 1 is still held, so the
// outfile can't get it, and the run fails at the first open it has no room
// for. Under a limit of 1 even /dev/null finds no room: descriptor 1 stays
// closed, but then the outfile finds none either. (A program that needs a
// loader can't start under a limit of 1.)
TEST_P(EnvironmentTest, LowOpenFileLimitKeepsConsoleTextOutOfTheOutfile) {
#if defined(NOTICE_SANITIZED)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  const Deliverable& d = GetParam();
  const struct {
    long limit;
    std::vector<int> closed;
  } cases[] = {{2, {1}}, {2, {1, 2}}, {1, {1}}};
  for (const auto& c : cases) {
    if (c.limit < 2 && !IsStaticProgram(ProgramPath(d.program))) continue;
    setup_.openFilesLimit = c.limit;
    setup_.closedDescriptors = c.closed;
    const ProgramRun run = Run({"", "%o", "out.txt"});
    EXPECT_EQ(run.exitStatus, kErrorTooManyOpenFiles)
        << "limit " << c.limit << ", " << c.closed.size() << " closed";
    EXPECT_FALSE(std::filesystem::exists(Work("out.txt"))) << "limit " << c.limit;
  }
}

// In a chroot there is no /dev/null for a closed descriptor 1: the run
// holds it with a file that takes no text, so the notice lands in the
// outfile once. Without zone files there, local time is UTC.
TEST_P(EnvironmentTest, ChrootWithoutDevKeepsConsoleTextOutOfTheOutfile) {
  const Deliverable& d = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "a chroot needs root";
  if (!IsStaticProgram(ProgramPath(d.program))) GTEST_SKIP() << "the program needs a loader";
  setup_.rootDirectory = work_;
  setup_.closedDescriptors = {1};
  const ProgramRun run = Run({"", "%o", "out.txt"});
  ASSERT_NE(run.exitStatus, kNoChroot);
  EXPECT_EQ(run.exitStatus, 0);
  struct stat devNull;
  ASSERT_EQ(stat("/dev/null", &devNull), 0);  // standard input, opened before the chroot
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "", StampAt(devNull.st_mtime, 0)));
}

// A 32 KiB stack is enough, even for a name whose escape sequences nest as
// deep as a name can make them.
TEST_P(EnvironmentTest, SmallStackIsEnough) {
#if defined(NOTICE_SANITIZED)
  GTEST_SKIP() << "sanitized programs need a larger stack";
#endif
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string nested = std::string(254, '\x1b') + "x";
  Segment(nested, kNewTime);
  setup_.stackLimit = kSmallStackBytes;
  const ProgramRun run = Run({nested, "OLD.SEG", "out.txt"});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, nested, kNewStamp, "OLD.SEG", kOldStamp));
}

// A FIFO is stamped at once, without waiting for a writer.
TEST_P(EnvironmentTest, FifoAsSegmentFileIsStampedWithoutWaiting) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  ASSERT_EQ(mkfifo(Work("points.fifo").c_str(), 0644), 0);
  SetModified("points.fifo", kOldTime);
  const ProgramRun run = Run({"NEW.SEG", "points.fifo", "out.txt"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp, "points.fifo", kOldStamp));
}

// A FIFO holding `bytes` at `path`, with a writer that keeps it open: a
// reader that takes them takes them for good. The writer's descriptor.
int FifoHolding(const std::string& path, const std::string& bytes) {
  if (mkfifo(path.c_str(), 0644) != 0) return -1;
  const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);  // opens without a reader
  if (writer < 0 || write(writer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return -1;
  return writer;
}

// What a FIFO holds now, read without waiting.
std::string FifoContent(const std::string& path) {
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<size_t>(got));
  close(reader);
  return bytes;
}

// Zone files and /etc/timezone are read only from a position: a FIFO gives
// nothing and keeps its bytes, whether a writer holds it open with a zone's
// bytes in it or nobody does (a FIFO opened for reading would otherwise
// wait for a writer for ever). A zone file that is a FIFO gives no offset
// (UTC); a timezone file that is one names no zone, as one that can't be
// read, and "localtime" in the zone directory is used.
TEST_P(EnvironmentTest, ZoneFilesThatAreFifosAreNotRead) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string zones = root_ + "/zones";
  const std::string zoneFile = zones + "/" + zoneName_;
  const std::string zone = FixedOffsetZoneFile(3600);
  setup_.timeLimitSeconds = 5;
  for (const bool held : {false, true}) {
    const std::string what = held ? "a FIFO holding a zone as zone file" : "an empty FIFO as zone file";
    std::filesystem::remove(zoneFile);
    const int writer = held ? FifoHolding(zoneFile, zone) : mkfifo(zoneFile.c_str(), 0644);
    ASSERT_GE(writer, 0) << what;
    const ProgramRun run = Run({"NEW.SEG", "%o", "out.txt"});
    EXPECT_EQ(run.exitStatus, 0) << what;
    EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", StampAt(kNewTime, 0))) << what;
    if (held) {
      EXPECT_EQ(FifoContent(zoneFile), zone) << what;
      close(writer);
    }
  }

  WriteFixtureFile(zones + "/localtime", FixedOffsetZoneFile(7200));
  const std::string fifo = root_ + "/timezone.fifo";
  const std::string name = zoneName_ + "\n";
  const int writer = FifoHolding(fifo, name);
  ASSERT_GE(writer, 0);
  setup_.timezoneFile = fifo;
  const ProgramRun run = Run({"NEW.SEG", "%o", "out.txt"});
  if (run.exitStatus == kNoTimezoneMount) GTEST_SKIP() << "no private mount namespace over /etc/timezone";
  EXPECT_EQ(run.exitStatus, 0) << "a FIFO as /etc/timezone";
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", StampAt(kNewTime, 7200)))
      << "a FIFO as /etc/timezone";
  EXPECT_EQ(FifoContent(fifo), name) << "a FIFO as /etc/timezone";
  close(writer);
}

// A zone file that names the terminal takes nothing of what was typed ahead
// there: it gives no offset (UTC), and the line stays for the program that
// reads next.
TEST_P(EnvironmentTest, ZoneFileThatIsTheTerminalKeepsWhatWasTyped) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string zoneFile = root_ + "/zones/" + zoneName_;
  std::filesystem::remove(zoneFile);
  ASSERT_EQ(symlink("/dev/tty", zoneFile.c_str()), 0);
  TerminalScript script;
  script.typedAhead = "echo TYPED\r";
  const TerminalRun run = RunOnTerminal(d.program, {"NEW.SEG", "%o", "out.txt"}, script);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", StampAt(kNewTime, 0)));
  EXPECT_EQ(run.leftInput, "echo TYPED\n");
  EXPECT_TRUE(run.settingsRestored);
}

INSTANTIATE_FOR_EACH_PROGRAM(EnvironmentTest);

// Rounds of rejection and acceptance runs, all started at once, writing the
// same outfile: after each round it holds one whole notice, never a mix.
TEST_F(EndToEndTest, RunsWritingOneOutfileTogetherLeaveOneWholeNotice) {
  REQUIRE_ZONE();
  constexpr int kRounds = 20;
  constexpr int kRunsPerProgram = 25;
  std::string newFile = Work("NEW.SEG"), oldFile = Work("OLD.SEG"), outfile = Work("shared.txt");
  const std::string rejection = Notice(kDeliverables[0], newFile, kNewStamp, oldFile, kOldStamp);
  const std::string acceptance = Notice(kDeliverables[2], newFile, kNewStamp, oldFile, kOldStamp);
  ASSERT_NE(rejection.size(), acceptance.size());  // a mix would show
  std::vector<char*> environment;
  for (std::string& variable : setup_.environment) environment.push_back(variable.data());
  environment.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t defaults;  // every signal's default action, none blocked
  posix_spawnattr_init(&defaults);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&defaults, &all);
  posix_spawnattr_setsigmask(&defaults, &none);
  posix_spawnattr_setflags(&defaults, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> runs;
    for (int i = 0; i < 2 * kRunsPerProgram; ++i) {
      std::string path = ProgramPath(kDeliverables[i % 2 == 0 ? 0 : 2].program);
      char* argv[] = {path.data(), newFile.data(), oldFile.data(), outfile.data(), nullptr};
      pid_t run = 0;
      ASSERT_EQ(posix_spawn(&run, path.c_str(), &quiet, &defaults, argv, environment.data()), 0);
      runs.push_back(run);
    }
    for (const pid_t run : runs) {
      int status = 0;
      waitpid(run, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    const std::string notice = ReadFile(outfile);
    ASSERT_TRUE(notice == rejection || notice == acceptance) << "round " << round << ":\n" << notice;
  }
  posix_spawnattr_destroy(&defaults);
  posix_spawn_file_actions_destroy(&quiet);
}

}  // namespace
