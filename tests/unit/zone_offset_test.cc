#include "core/zone_offset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/test_util.h"
#include "support/zone_fixture.h"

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
      {kSummer2026 - 1, 3600},  // before the first transition: first standard type
      {kSummer2026, 7200},      // a transition at exactly now is in force
      {kSummer2026 + 86400, 7200}, {kWinter2026 - 1, 7200},
      {kWinter2026, 3600},         {kWinter2026 + 10 * 365 * 86400LL, 3600},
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

// Version 2: the first block says UTC-1 throughout, so any answer of -3600
// shows that the reader fell back to it.
const FixtureBlock kOldBlock = {{}, {{-3600, false}}};
const FixtureBlock kNewBlock = {kBerlin2026, kBerlinTypes, 2, true};
const char kFooter[] = "\n<+03>-3\n";  // UTC+3, unlike either block

TEST(ZoneData, SecondBlockAndFooterReplaceTheFirstBlock) {
  const std::string zone = ZoneFileVersion2(kOldBlock, kNewBlock, kFooter);
  const struct {
    int64_t now;
    int32_t offset;
  } cases[] = {
      {kSummer2026 - 1, 3600},  {kSummer2026, 7200},
      {kWinter2026 - 1, 7200},  {kWinter2026, 10800},  // the footer from the last transition on
      {Utc(2045, 7, 1), 10800},
  };
  for (const auto& c : cases) EXPECT_EQ(OffsetOf(zone, c.now), c.offset) << c.now;
}

TEST(ZoneData, SecondBlockHoldsTimesPast2038) {
  const int64_t later = 5000000000;  // year 2128, beyond 32 bits
  const std::string zone = ZoneFileVersion2(kOldBlock, {{{later, 1}}, kBerlinTypes}, "\n\n");  // empty footer
  EXPECT_EQ(OffsetOf(zone, later - 1), 3600);
  EXPECT_EQ(OffsetOf(zone, later), 7200);
  EXPECT_EQ(OffsetOf(zone, std::numeric_limits<int64_t>::max()), 7200);
}

TEST(ZoneData, FooterRulesABlockWithoutTransitions) {
  const std::string zone =
      ZoneFileVersion2(kOldBlock, {{}, {{3600, false}}}, "\nCET-1CEST,M3.5.0,M10.5.0/3\n");
  EXPECT_EQ(OffsetOf(zone, Utc(2026, 1, 15)), 3600);
  EXPECT_EQ(OffsetOf(zone, Utc(2026, 7, 15)), 7200);
  EXPECT_EQ(OffsetOf(zone, Utc(2045, 7, 15)), 7200);
}

// The rule times of version 3, negative or past 24 hours, are read in the
// footer of a version-2 file as well: the rule holds, not the block's type
// (UTC+00:00:07 here, which no rule gives).
TEST(ZoneData, ExtendedRuleTimesInAnyVersionFromTwo) {
  const FixtureBlock block = {{}, {{7, false}}};
  const struct {
    const char* footer;
    int64_t now;
    int32_t offset;
  } cases[] = {
      // -2:00 standard and -1:00 daylight time: 01:00 UTC on the last Sundays.
      {"\n<-03>3<-02>,M3.5.0/-2,M10.5.0/-1\n", Utc(2026, 7, 1), -7200},
      {"\n<-03>3<-02>,M3.5.0/-2,M10.5.0/-1\n", Utc(2026, 12, 16, 20), -10800},
      // Daylight time UTC-6 from Friday October 9 2026 01:58:28 standard time
      // to July 27 -44:51:32 daylight time, which is July 25 09:08:28 UTC.
      {"\nQEWT8SOKY6,M10.2.5/1:58:28,J208/-44:51:32\n", Utc(2026, 7, 25, 9, 8, 27), -21600},
      {"\nQEWT8SOKY6,M10.2.5/1:58:28,J208/-44:51:32\n", Utc(2026, 7, 25, 9, 8, 28), -28800},
      {"\nQEWT8SOKY6,M10.2.5/1:58:28,J208/-44:51:32\n", Utc(2026, 10, 9, 9, 58, 27), -28800},
      {"\nQEWT8SOKY6,M10.2.5/1:58:28,J208/-44:51:32\n", Utc(2026, 12, 16, 20), -21600},
      // 26:00 on the fourth Thursday of March: Friday 00:00 UTC.
      {"\nIST-2IDT,M3.4.4/26,M10.5.0\n", Utc(2026, 3, 26, 23, 59, 59), 7200},
      {"\nIST-2IDT,M3.4.4/26,M10.5.0\n", Utc(2026, 3, 27), 10800},
  };
  for (const char version : {'2', '3', '4'}) {
    for (const auto& c : cases) {
      EXPECT_EQ(OffsetOf(ZoneFileVersion2(kOldBlock, block, c.footer, version), c.now), c.offset)
          << "version " << version << c.footer << "at " << c.now;
    }
  }
}

TEST(ZoneData, BrokenVersion2PartsFallBack) {
  const std::string good = ZoneFileVersion2(kOldBlock, kNewBlock, kFooter);
  const size_t firstEnd = ZoneFileVersion1(kOldBlock.transitions, kOldBlock.types).size();
  const size_t secondEnd = good.size() - std::strlen(kFooter);
  const auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::string copy = good;
    for (uint8_t byte : bytes) copy[at++] = static_cast<char>(byte);
    return copy;
  };
  const size_t secondCounts = firstEnd + 20;
  const auto withFooter = [&](const std::string& footer) { return good.substr(0, secondEnd) + footer; };
  const struct {
    const char* what;
    std::string bytes;
    int32_t offset;
  } cases[] = {
      {"whole", good, 10800},
      {"version 1 with more data behind", patched(4, {0}), -3600},
      {"second header cut short", good.substr(0, firstEnd + 43), -3600},
      {"second block cut short", good.substr(0, secondEnd - 1), -3600},
      {"second header without its magic", patched(firstEnd, {'T', 'Z', 'i', 'x'}), -3600},
      {"negative count", patched(secondCounts + 12, {0x80, 0, 0, 0}), -3600},
      {"huge transition count", patched(secondCounts + 12, {0x7F, 0xFF, 0xFF, 0xFF}), -3600},
      {"huge leap record count", patched(secondCounts + 8, {0x10, 0, 0, 0}), -3600},
      {"huge type count", patched(secondCounts + 16, {0x7F, 0xFF, 0xFF, 0xFF}), -3600},
      {"no types", ZoneFileVersion2(kOldBlock, {}, kFooter), -3600},
      // The second block stands; its last transition's type holds.
      {"no footer", withFooter(""), 3600},
      {"footer without its last newline", withFooter("\n<+03>-3"), 3600},
      {"footer without its first newline", withFooter("<+03>-3\n"), 3600},
      {"empty footer", withFooter("\n\n"), 3600},
      {"malformed footer", withFooter("\n<+03>\n"), 3600},
      {"daylight name without rules", withFooter("\nCET-1CEST\n"), 3600},
      {"type index beyond the types", ZoneFileVersion2(kOldBlock, {{{0, 2}}, kBerlinTypes}, "\n\n"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(OffsetOf(c.bytes, kWinter2026 + 1), c.offset) << c.what;
}

// Only the first 32 KiB of a file are read: a second block that ends past
// them is missing.
TEST(ZoneFile, SecondBlockPastTheReadBoundIsMissing) {
  const std::string directory = MakeTempDirectory();
  const struct {
    size_t transitions;
    int32_t offset;
  } cases[] = {{3000, 7200}, {4000, -3600}};  // about 27 and 36 KiB of 64-bit data
  for (const auto& c : cases) {
    FixtureBlock block = {{}, kBerlinTypes};
    for (size_t i = 0; i < c.transitions; ++i) block.transitions.push_back({static_cast<int64_t>(i), 1});
    const std::string path = directory + "/zone";
    WriteFixtureFile(path, ZoneFileVersion2(kOldBlock, block, "\n\n"));
    EXPECT_EQ(ZoneOffsetAt(path.c_str(), kSummer2026), c.offset) << c.transitions;
  }
  RemoveTree(directory);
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

// Neither a FIFO nor a device makes the search wait or gives an offset: a
// timezone file that is a FIFO names nothing, as one that can't be read.
// (Were a read to wait, the alarm would end the tests.)
TEST_F(ZoneSearchTest, FifosAndDevicesAreReadWithoutWaiting) {
  alarm(10);
  std::filesystem::create_directories(root_ + "/etc");
  ASSERT_EQ(mkfifo(timezone_.c_str(), 0644), 0);
  WriteFixtureFile(second_, FixedOffsetZoneFile(3600));
  EXPECT_EQ(PathOf(Search("/zones")), "/zones/localtime");
  const std::string fifo = root_ + "/zone.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& zone : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    EXPECT_EQ(ZoneOffsetAt(zone.c_str(), kSummer2026), 0) << zone;
  }
  alarm(0);
}

}  // namespace
