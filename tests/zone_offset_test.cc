#include "core/zone_offset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "core/zone_rule.h"
#include "test_util.h"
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

// The footer rule's offset at `now`; 99999 (no offset there is) when the
// rule is refused.
int32_t RuleOffset(const char* rule, int64_t now, bool extendedTimes = true) {
  int32_t offset = 99999;
  if (!OffsetFromZoneRule(rule, std::strlen(rule), extendedTimes, now, &offset)) return 99999;
  return offset;
}

const char kEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";
const char kSydney[] = "AEST-10AEDT,M10.1.0,M4.1.0/3";

TEST(ZoneRule, OffsetsAroundTheRuleDates) {
  const struct {
    const char* rule;
    int64_t now;
    int32_t offset;
  } cases[] = {
      // Northern: last Sunday of March 01:00 UTC to last Sunday of October 01:00 UTC.
      {kEurope, Utc(2026, 1, 15, 12), 3600},
      {kEurope, Utc(2026, 3, 29, 0, 59, 59), 3600},
      {kEurope, Utc(2026, 3, 29, 1), 7200},
      {kEurope, Utc(2026, 10, 25, 0, 59, 59), 7200},
      {kEurope, Utc(2026, 10, 25, 1), 3600},
      {kEurope, Utc(2045, 3, 26, 1), 7200},  // March 31 2045 is a Friday
      {kEurope, Utc(2045, 3, 26, 0, 59, 59), 3600},
      {kEurope, Utc(2026, 12, 31, 23, 30), 3600},
      // Southern: summer time across the new year; ends first Sunday of April
      // 03:00 daylight time, starts first Sunday of October 02:00 standard time.
      {kSydney, Utc(2026, 1, 15, 12), 39600},
      {kSydney, Utc(2026, 4, 4, 15, 59, 59), 39600},
      {kSydney, Utc(2026, 4, 4, 16), 36000},
      {kSydney, Utc(2026, 7, 15, 12), 36000},
      {kSydney, Utc(2026, 10, 3, 15, 59, 59), 36000},
      {kSydney, Utc(2026, 10, 3, 16), 39600},
      {kSydney, Utc(2026, 12, 31, 23), 39600},
      {kSydney, Utc(2027, 1, 1, 1), 39600},
      // Fixed offsets, quoted names, minutes; the sign is west of Greenwich.
      {"<+0330>-3:30", Utc(2026, 7, 1), 12600},
      {"IST-5:30", Utc(2026, 1, 1), 19800},
      {"<-0130>+1:30", Utc(2026, 1, 1), -5400},
      {"<+0545>-5:45:00", Utc(2045, 7, 1), 20700},
      {"EST5", Utc(2026, 7, 1), -18000},
      // Quoted daylight name with its own offset: half an hour of summer time.
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", Utc(2026, 1, 15), 39600},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", Utc(2026, 7, 15), 37800},
      // Jn never counts February 29 (J60 is March 1); n counts it (59 is
      // February 29 in 2028, March 1 in 2026). 02:00 UTC-3 is 05:00 UTC.
      {"XST3XDT,J60,J300", Utc(2028, 3, 1, 4, 59, 59), -10800},
      {"XST3XDT,J60,J300", Utc(2028, 3, 1, 5), -7200},
      {"XST3XDT,59,299", Utc(2028, 2, 29, 4, 59, 59), -10800},
      {"XST3XDT,59,299", Utc(2028, 2, 29, 5), -7200},
      {"XST3XDT,59,299", Utc(2026, 2, 28, 12), -10800},
      {"XST3XDT,59,299", Utc(2026, 3, 1, 5), -7200},
      // J300 is October 27 in any year, n 299 October 26 in a leap year; the
      // end is 02:00 daylight time, 04:00 UTC.
      {"XST3XDT,J60,J300", Utc(2028, 10, 27, 3, 59, 59), -7200},
      {"XST3XDT,J60,J300", Utc(2028, 10, 27, 4), -10800},
      {"XST3XDT,59,299", Utc(2028, 10, 26, 3, 59, 59), -7200},
      {"XST3XDT,59,299", Utc(2028, 10, 26, 4), -10800},
      // Negative rule times: -2:00 standard and -1:00 daylight time both fall
      // on the Saturday, 01:00 UTC on the Sunday.
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", Utc(2026, 3, 29, 0, 59, 59), -10800},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", Utc(2026, 3, 29, 1), -7200},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", Utc(2026, 10, 25, 0, 59, 59), -7200},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", Utc(2026, 10, 25, 1), -10800},
      // Daylight time all year: from January 1 00:00 standard time to
      // December 31 25:00 daylight time, which is the next start.
      {"EST5EDT,0/0,J365/25", Utc(2026, 1, 1, 0, 30), -14400},
      {"EST5EDT,0/0,J365/25", Utc(2026, 1, 1, 5), -14400},
      {"EST5EDT,0/0,J365/25", Utc(2026, 7, 1), -14400},
      {"EST5EDT,0/0,J365/25", Utc(2028, 12, 31, 23, 59, 59), -14400},
      // 26:00 on the fourth Thursday of March: Friday 02:00, 00:00 UTC.
      {"IST-2IDT,M3.4.4/26,M10.5.0", Utc(2026, 3, 26, 23, 59, 59), 7200},
      {"IST-2IDT,M3.4.4/26,M10.5.0", Utc(2026, 3, 27), 10800},
      {"IST-2IDT,M3.4.4/26,M10.5.0", Utc(2045, 3, 24), 10800},
      {"IST-2IDT,M3.4.4/26,M10.5.0", Utc(2045, 3, 23, 23, 59, 59), 7200},
  };
  for (const auto& c : cases) EXPECT_EQ(RuleOffset(c.rule, c.now), c.offset) << c.rule << " at " << c.now;
}

// The rule dates repeat every 400 years; far-off times must neither
// overflow nor drift.
TEST(ZoneRule, FarOffTimesFollowTheSameCalendar) {
  const int64_t cycle = 146097LL * 86400;
  const int64_t cycles = std::numeric_limits<int64_t>::max() / cycle - 1;
  for (const int64_t now : {Utc(2026, 3, 29, 0, 59, 59), Utc(2026, 3, 29, 1), Utc(2026, 10, 25, 1)}) {
    EXPECT_EQ(RuleOffset(kEurope, now + cycles * cycle), RuleOffset(kEurope, now)) << now;
    EXPECT_EQ(RuleOffset(kEurope, now - cycles * cycle), RuleOffset(kEurope, now)) << now;
  }
  for (const int64_t now : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    const int32_t offset = RuleOffset(kSydney, now);
    EXPECT_TRUE(offset == 36000 || offset == 39600) << now;
  }
}

TEST(ZoneRule, MalformedOrIncompleteRulesAreRefused) {
  const struct {
    const char* rule;
    bool extendedTimes;
  } cases[] = {
      {"", true},
      {":Europe/Berlin", true},
      {"CET", true},       // no offset
      {"CE-1", true},      // name too short
      {"<+3>-3", true},    // quoted name too short
      {"<+03-3", true},    // quote not closed
      {"CET-25", true},    // hours past 24
      {"CET-1:60", true},  // minutes past 59
      {"CET-1:00:60", true},
      {"CET-123", true},
      {"CET-1 ", true},     // trailing text
      {"CET-1CEST", true},  // daylight time without rules
      {"CET-1CEST-2", true},
      {"CET-1CEST,M3.5.0", true},  // one rule
      {"CET-1CEST,M3.5.0,M10.5.0,M11.1.0", true},
      {"CET-1CEST,M13.5.0,M10.5.0", true},
      {"CET-1CEST,M0.5.0,M10.5.0", true},
      {"CET-1CEST,M3.6.0,M10.5.0", true},
      {"CET-1CEST,M3.0.0,M10.5.0", true},
      {"CET-1CEST,M3.5.7,M10.5.0", true},
      {"CET-1CEST,M3.5,M10.5.0", true},
      {"CET-1CEST,J0,J300", true},
      {"CET-1CEST,J366,J300", true},
      {"CET-1CEST,366,300", true},
      {"CET-1CEST,M3.5.0/3x,M10.5.0", true},
      {"CET-1CEST,M3.5.0/,M10.5.0", true},
      {"CET-1CEST,M3.5.0/168,M10.5.0", true},  // past 167 hours
      {"CET-1CEST,M3.5.0/-1,M10.5.0", false},  // signed times only from version 3
      {"CET-1CEST,M3.5.0/25,M10.5.0", false},  // past 24 hours only from version 3
  };
  for (const auto& c : cases) {
    int32_t offset = 12345;
    EXPECT_FALSE(OffsetFromZoneRule(c.rule, std::strlen(c.rule), c.extendedTimes, 0, &offset)) << c.rule;
    EXPECT_EQ(offset, 12345) << c.rule;
  }
  EXPECT_EQ(RuleOffset("CET-1CEST,M3.5.0/24,M10.5.0", Utc(2026, 7, 1), false), 7200);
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
      ZoneFileVersion2(kOldBlock, {{}, {{3600, false}}}, std::string("\n") + kEurope + "\n");
  EXPECT_EQ(OffsetOf(zone, Utc(2026, 1, 15)), 3600);
  EXPECT_EQ(OffsetOf(zone, Utc(2026, 7, 15)), 7200);
  EXPECT_EQ(OffsetOf(zone, Utc(2045, 7, 15)), 7200);
}

// Rule times of version 3 in a version-2 file make the footer unusable.
TEST(ZoneData, ExtendedRuleTimesNeedVersion3) {
  const std::string footer = "\n<-03>3<-02>,M3.5.0/-2,M10.5.0/-1\n";
  const FixtureBlock block = {{}, {{-10800, false}}};
  EXPECT_EQ(OffsetOf(ZoneFileVersion2(kOldBlock, block, footer, '2'), Utc(2026, 7, 1)), -10800);
  EXPECT_EQ(OffsetOf(ZoneFileVersion2(kOldBlock, block, footer, '3'), Utc(2026, 7, 1)), -7200);
  EXPECT_EQ(OffsetOf(ZoneFileVersion2(kOldBlock, block, footer, '4'), Utc(2026, 7, 1)), -7200);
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

}  // namespace
