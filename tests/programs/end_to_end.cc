/*
 * Builds the surroundings the programs run in and computes the stamps the tests expect. SetUp
 * settles the paths first, because the segment files are placed relative to the working directory,
 * and leaves environment and directory in setup_, which a test may alter before its run. TearDown
 * removes the whole root.
 */
#include "programs/end_to_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_util.h"
#include "support/zone_fixture.h"

// kNewTime is 01:38:09 UTC; 5:30 later is 07:08:09, and the odd second drops to 08.
const char kNewStamp[] = "05-Mar-24 07:08:08";
const char kOldStamp[] = "20-Jan-24 18:30:00";

std::string StampAt(int64_t utc, int32_t offset) {
  // The offset is added by hand and gmtime_r adds none, so the test process's own zone has no
  // effect.
  const time_t local = static_cast<time_t>(utc + offset);
  struct tm parts;
  gmtime_r(&local, &parts);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%d-%b-%y %H:%M:", &parts);
  const int seconds = parts.tm_sec / 2 * 2;
  return std::string(stamp) + (seconds < 10 ? "0" : "") + std::to_string(seconds);
}

void EndToEndTest::SetUp() {
  root_ = MakeTempDirectory();
  chmod(root_.c_str(), 0755);
  work_ = root_ + "/work";
  std::filesystem::create_directories(work_);
  chmod(work_.c_str(), 0777);  // runs as nobody write here too
  const std::string zones = root_ + "/zones";
  zoneName_ = SystemZoneName();
  if (!zoneName_.empty()) WriteFixtureFile(zones + "/" + zoneName_, FixedOffsetZoneFile(kZoneOffset));
  // No TERM and no NO_COLOR, and one UTF-8 locale: a test that is about
  // them sets them.
  setup_.environment = {"TZDIR=" + zones, "TZ=America/New_York", "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  setup_.directory = work_;
  Segment("NEW.SEG", kNewTime);
  Segment("OLD.SEG", kOldTime);
}

void EndToEndTest::TearDown() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
    // A directory is visited before it is entered, so opening its permissions here lets the walk
    // and RemoveTree get inside.
    if (entry.is_directory(ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::all, ignored);
  }
  RemoveTree(root_);
}

void EndToEndTest::Segment(const std::string& name, int64_t mtime) {
  WriteFixtureFile(Work(name), "segment points\n");
  // Must follow the write, which sets the time to now.
  SetModified(name, mtime);
}

void EndToEndTest::SetModified(const std::string& name, int64_t mtime) const {
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  utimensat(AT_FDCWD, Work(name).c_str(), times, 0);
}

std::map<std::string, std::string> EndToEndTest::Snapshot() const {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(work_)) {
    struct stat status;
    // lstat describes a link itself; content is read from regular files alone, since reading a
    // FIFO could block.
    lstat(entry.path().c_str(), &status);
    std::string state = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
                        std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
    if (S_ISREG(status.st_mode)) state += " " + ReadFile(entry.path());
    entries[entry.path().lexically_relative(work_).string()] = state;
  }
  return entries;
}

std::string DeliverableName(const testing::TestParamInfo<Deliverable>& info) {
  std::string name = info.param.program;
  // Google Test allows only letters, digits and underscores here.
  name[name.find('.')] = '_';
  return name;
}

void HeldLocks::Hold(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(descriptor, F_SETLK, &whole), 0) << path;
  // Kept open until Release: closing any descriptor of the file in this process, even one opened
  // just to read it, drops its fcntl locks.
  descriptors_.push_back(descriptor);
}

void HeldLocks::Release() {
  for (const int descriptor : descriptors_) close(descriptor);
  descriptors_.clear();
}
