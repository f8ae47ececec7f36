// The zone reader against the system's own zone data and zone compiler: the
// C library's localtime_r serves as the oracle for every installed zone, and
// zones compiled by zic in both of its forms must give the offsets worked
// out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/zone_offset.h"
#include "support/test_util.h"
#include "support/zone_fixture.h"

namespace {

const char kZoneDirectory[] = "/usr/share/zoneinfo";

// The instants in `year` at which the local offset changes: a daily scan,
// then bisection to the second. Changes undone within a day go unseen.
std::vector<int64_t> OffsetChanges(int year) {
  std::vector<int64_t> changes;
  const int64_t end = Utc(year + 1, 1, 1);
  for (int64_t day = Utc(year, 1, 1); day < end; day += 86400) {
    if (LocalZone::OffsetAt(day) == LocalZone::OffsetAt(day + 86400)) continue;
    int64_t before = day, after = day + 86400;  // offsets differ at the two ends
    while (after - before > 1) {
      const int64_t middle = before + (after - before) / 2;
      (LocalZone::OffsetAt(middle) == LocalZone::OffsetAt(before) ? before : after) = middle;
    }
    changes.push_back(after);
  }
  return changes;
}

bool IsZoneFile(const std::filesystem::path& path) {
  char magic[4] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(magic, 4) && std::string(magic, 4) == "TZif";
}

// Mid-January and mid-July of 2026 and of 2045 (which only the footer rule
// covers), and a second before and at every offset change of those years.
std::vector<int64_t> TestInstants() {
  std::vector<int64_t> instants;
  for (const int year : {2026, 2045}) {
    instants.push_back(Utc(year, 1, 15, 12));
    instants.push_back(Utc(year, 7, 15, 12));
    for (const int64_t change : OffsetChanges(year)) {
      instants.push_back(change - 1);
      instants.push_back(change);
    }
  }
  return instants;
}

TEST(SystemZones, EveryInstalledZoneAgreesWithLocaltime) {
  if (!std::filesystem::is_directory(kZoneDirectory)) GTEST_SKIP() << kZoneDirectory << " is missing";
  int zones = 0, instants = 0, rightZones = 0;
  std::vector<std::string> mismatches;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kZoneDirectory)) {
    // Links only repeat zones found under their own names.
    if (!entry.is_regular_file() || entry.is_symlink() || !IsZoneFile(entry.path())) continue;
    const std::string path = entry.path().string();
    const LocalZone zone(path);
    ++zones;
    if (path.find("/right/") != std::string::npos) ++rightZones;
    for (const int64_t now : TestInstants()) {
      ++instants;
      const int32_t expected = LocalZone::OffsetAt(now);
      const int32_t actual = ZoneOffsetAt(path.c_str(), now);
      if (actual != expected && mismatches.size() < 20) {
        mismatches.push_back(path + " at " + std::to_string(now) + ": " + std::to_string(actual) +
                             ", localtime_r " + std::to_string(expected));
      }
    }
  }
  RecordProperty("zones", zones);
  RecordProperty("instants", instants);
  std::printf("checked %d zones (%d under right/), %d instants\n", zones, rightZones, instants);
  EXPECT_GT(zones, 0);
  std::string list;
  for (const std::string& mismatch : mismatches) list += "\n  " + mismatch;
  EXPECT_TRUE(mismatches.empty()) << "first mismatches:" << list;
}

// The zones of kTestZoneSource, compiled slim (transitions only as far as
// the footer can't take over, an empty first block) and fat (transitions
// until 2037 in both blocks).
class CompiledZones : public testing::Test {
 protected:
  void SetUp() override {
    if (ZicPath().empty()) GTEST_SKIP() << "zic is not installed";
    root_ = MakeTempDirectory();
    ASSERT_TRUE(CompileZones(kTestZoneSource, root_ + "/slim", true));
    ASSERT_TRUE(CompileZones(kTestZoneSource, root_ + "/fat", false));
  }
  void TearDown() override {
    if (!root_.empty()) RemoveTree(root_);
  }

  std::string root_;
};

TEST_F(CompiledZones, SlimAndFatGiveTheOffsetsWorkedOutByHand) {
  const struct {
    const char* zone;
    int64_t now;
    int32_t offset;
  } cases[] = {
      // Last Sundays: March 29 and October 25 2026, March 26 and October 29
      // 2045, all at 01:00 UTC.
      {"North", Utc(2026, 1, 15, 12), 3600},
      {"North", Utc(2026, 3, 29, 0, 59, 59), 3600},
      {"North", Utc(2026, 3, 29, 1), 7200},
      {"North", Utc(2026, 7, 15, 12), 7200},
      {"North", Utc(2026, 10, 25, 0, 59, 59), 7200},
      {"North", Utc(2026, 10, 25, 1), 3600},
      {"North", Utc(2045, 1, 15, 12), 3600},
      {"North", Utc(2045, 3, 26, 0, 59, 59), 3600},
      {"North", Utc(2045, 3, 26, 1), 7200},
      {"North", Utc(2045, 7, 15, 12), 7200},
      {"North", Utc(2045, 10, 29, 0, 59, 59), 7200},
      {"North", Utc(2045, 10, 29, 1), 3600},
      // First Sundays: April 5 and October 4 2026, April 2 and October 1
      // 2045; 03:00 daylight and 02:00 standard time are 16:00 UTC the day
      // before.
      {"South", Utc(2026, 1, 15, 12), 39600},
      {"South", Utc(2026, 4, 4, 15, 59, 59), 39600},
      {"South", Utc(2026, 4, 4, 16), 36000},
      {"South", Utc(2026, 7, 15, 12), 36000},
      {"South", Utc(2026, 10, 3, 15, 59, 59), 36000},
      {"South", Utc(2026, 10, 3, 16), 39600},
      {"South", Utc(2045, 1, 15, 12), 39600},
      {"South", Utc(2045, 4, 1, 15, 59, 59), 39600},
      {"South", Utc(2045, 4, 1, 16), 36000},
      {"South", Utc(2045, 7, 15, 12), 36000},
      {"South", Utc(2045, 9, 30, 15, 59, 59), 36000},
      {"South", Utc(2045, 9, 30, 16), 39600},
      {"Fixed", Utc(2026, 1, 15, 12), 20700},
      {"Fixed", Utc(2026, 7, 15, 12), 20700},
      {"Fixed", Utc(2045, 7, 15, 12), 20700},
      // As North, at UTC-3 and -2: rule times of -2:00 and -1:00.
      {"Negative", Utc(2026, 1, 15, 12), -10800},
      {"Negative", Utc(2026, 3, 29, 0, 59, 59), -10800},
      {"Negative", Utc(2026, 3, 29, 1), -7200},
      {"Negative", Utc(2026, 10, 25, 0, 59, 59), -7200},
      {"Negative", Utc(2026, 10, 25, 1), -10800},
      {"Negative", Utc(2045, 3, 26, 0, 59, 59), -10800},
      {"Negative", Utc(2045, 3, 26, 1), -7200},
      {"Negative", Utc(2045, 7, 15, 12), -7200},
      {"Negative", Utc(2045, 10, 29, 0, 59, 59), -7200},
      {"Negative", Utc(2045, 10, 29, 1), -10800},
      // Friday 02:00 local time, 00:00 UTC: March 27 2026 and March 24 2045;
      // back at 02:00 daylight time on the last Sunday of October.
      {"Beyond", Utc(2026, 1, 15, 12), 7200},
      {"Beyond", Utc(2026, 3, 26, 23, 59, 59), 7200},
      {"Beyond", Utc(2026, 3, 27), 10800},
      {"Beyond", Utc(2026, 10, 24, 22, 59, 59), 10800},
      {"Beyond", Utc(2026, 10, 24, 23), 7200},
      {"Beyond", Utc(2045, 3, 23, 23, 59, 59), 7200},
      {"Beyond", Utc(2045, 3, 24), 10800},
      {"Beyond", Utc(2045, 7, 15, 12), 10800},
      {"Beyond", Utc(2045, 10, 28, 22, 59, 59), 10800},
      {"Beyond", Utc(2045, 10, 28, 23), 7200},
  };
  for (const auto& c : cases) {
    for (const char* form : {"slim", "fat"}) {
      const std::string path = root_ + "/" + form + "/Test/" + c.zone;
      EXPECT_EQ(ZoneOffsetAt(path.c_str(), c.now), c.offset) << form << " " << c.zone << " at " << c.now;
    }
  }
}

}  // namespace
