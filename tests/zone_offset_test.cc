#include "core/zone_offset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zone_fixture.h"

namespace {

const std::vector<FixtureType> kBerlinTypes = {{3600, false}, {7200, true}};
// 2026-03-29 01:00 UTC summer time begins, 2026-10-25 01:00 UTC it ends.
const int64_t kSummer2026 = 1774746000;
const int64_t kWinter2026 = 1792890000;
const std::vector<FixtureTransition> kBerlin2026 = {{kSummer2026, 1}, {kWinter2026, 0}};

int32_t OffsetOf(const std::string& bytes, int64_t now) {
  return OffsetFromZoneData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
}

TEST(ZoneData, TransitionInForceAtNow) {
  const std::string zone = ZoneFileVersion1(kBerlin2026, kBerlinTypes);
  const struct {
    int64_t now;
    int32_t offset;
  } cases[] = {
      {kSummer2026 - 1, 3600},   // before the first transition: first standard type
      {kSummer2026, 7200},       // a transition at exactly now is in force
      {kSummer2026 + 86400, 7200},
      {kWinter2026 - 1, 7200},
      {kWinter2026, 3600},
      {kWinter2026 + 10 * 365 * 86400LL, 3600},
  };
  for (const auto& c : cases) EXPECT_EQ(OffsetOf(zone, c.now), c.offset) << c.now;
}

TEST(ZoneData, WithoutTransitionsTheFirstStandardTypeHolds) {
  EXPECT_EQ(OffsetOf(ZoneFileVersion1({}, {{-10800, true}, {-14400, false}, {-18000, false}}), 0), -14400);
  EXPECT_EQ(OffsetOf(ZoneFileVersion1({}, {{-10800, true}, {-7200, true}}), 0), -10800);
  EXPECT_EQ(OffsetOf(FixedOffsetZoneFile(19800), 0), 19800);
}

TEST(ZoneData, UnusableDataMeansUtc) {
  const std::string good = ZoneFileVersion1(kBerlin2026, kBerlinTypes);
  std::string badIndex = ZoneFileVersion1({{0, 2}}, kBerlinTypes);
  std::string negativeCount = good;
  negativeCount[35] = static_cast<char>(0xFF);  // transition count's low byte
  negativeCount[32] = static_cast<char>(0x80);
  std::string hugeCount = good;
  hugeCount[34] = 0x7F;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header cut short", good.substr(0, 43)},
      {"header only", good.substr(0, 44)},
      {"block cut short", good.substr(0, good.size() - 1)},
      {"type index beyond the types", badIndex},
      {"negative count", negativeCount},
      {"count past the bytes read", hugeCount},
      {"no types", ZoneFileVersion1({}, {})},
  };
  for (const auto& c : cases) EXPECT_EQ(OffsetOf(c.bytes, kSummer2026 + 1), 0) << c.what;
}

class ZoneSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory();
    timezone_ = root_ + "/etc/timezone";
    first_ = root_ + "/usr/lib/zoneinfo/localtime";
    second_ = root_ + "/etc/localtime";
  }
  void TearDown() override { RemoveTree(root_); }

  ZoneSearch Search(const char* directory) const {
    return ZoneSearch{timezone_.c_str(), {first_.c_str(), second_.c_str()}, directory};
  }
  std::string PathOf(const ZoneSearch& search) {
    char path[4096];
    EXPECT_TRUE(ZoneFilePath(search, path, sizeof path));
    return path;
  }

  std::string root_, timezone_, first_, second_;
};

TEST_F(ZoneSearchTest, TimezoneFileNamesAZoneInTheZoneDirectory) {
  const std::string zones = root_ + "/zones";
  const ZoneSearch search = Search(zones.c_str());
  WriteFixtureFile(timezone_, "Europe/Berlin\nignored second line\n");
  WriteFixtureFile(second_, FixedOffsetZoneFile(3600));
  EXPECT_EQ(PathOf(search), zones + "/Europe/Berlin");
  // The zone named there is missing: UTC, although a localtime file exists.
  EXPECT_EQ(ZoneOffsetAt(PathOf(search).c_str(), kSummer2026), 0);
  WriteFixtureFile(zones + "/Europe/Berlin", ZoneFileVersion1(kBerlin2026, kBerlinTypes));
  EXPECT_EQ(ZoneOffsetAt(PathOf(search).c_str(), kSummer2026), 7200);
}

TEST_F(ZoneSearchTest, ZoneDirectoryWithOrWithoutSlashAndDefault) {
  WriteFixtureFile(timezone_, "Asia/Kolkata");  // no line feed: all of it
  const std::string withSlash = root_ + "/zones/";
  EXPECT_EQ(PathOf(Search(withSlash.c_str())), root_ + "/zones/Asia/Kolkata");
  EXPECT_EQ(PathOf(Search(nullptr)), "/usr/share/zoneinfo/Asia/Kolkata");
  EXPECT_EQ(PathOf(Search("")), "/usr/share/zoneinfo/Asia/Kolkata");
  WriteFixtureFile(timezone_, "/opt/zones/Here\n");
  EXPECT_EQ(PathOf(Search("/ignored")), "/opt/zones/Here");
}

TEST_F(ZoneSearchTest, LocaltimeFilesInOrderThenLocaltimeInTheDirectory) {
  const ZoneSearch search = Search("/zones");
  EXPECT_EQ(PathOf(search), "/zones/localtime");
  WriteFixtureFile(second_, "x");
  EXPECT_EQ(PathOf(search), second_);
  WriteFixtureFile(first_, "x");
  EXPECT_EQ(PathOf(search), first_);
  WriteFixtureFile(timezone_, "");  // opens, names nothing
  EXPECT_EQ(PathOf(search), "/zones/localtime");
}

TEST_F(ZoneSearchTest, PathThatDoesNotFitIsRefused) {
  const std::string longDirectory(5000, 'd');
  const ZoneSearch search = Search(longDirectory.c_str());
  char path[4096];
  EXPECT_FALSE(ZoneFilePath(search, path, sizeof path));
}

TEST(ZoneFile, MissingFileMeansUtc) { EXPECT_EQ(ZoneOffsetAt("/nonexistent/zone", 0), 0); }

}  // namespace
