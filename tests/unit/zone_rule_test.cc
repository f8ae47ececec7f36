#include "core/zone_rule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "support/test_util.h"

namespace {

// The footer rule's offset at `now`; 99999 (no offset there is) when the
// rule is refused.
int32_t RuleOffset(const char* rule, int64_t now) {
  int32_t offset = 99999;
  if (!OffsetFromZoneRule(rule, std::strlen(rule), now, &offset)) return 99999;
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
      // The bounds, a week less an hour either way: J100/167 is April 16
      // 23:00 standard time, J200/-167 July 12 01:00 daylight time.
      {"XST3XDT,J100/167,J200/-167", Utc(2026, 4, 17, 1, 59, 59), -10800},
      {"XST3XDT,J100/167,J200/-167", Utc(2026, 4, 17, 2), -7200},
      {"XST3XDT,J100/167,J200/-167", Utc(2026, 7, 12, 2, 59, 59), -7200},
      {"XST3XDT,J100/167,J200/-167", Utc(2026, 7, 12, 3), -10800},
  };
  for (const auto& c : cases) EXPECT_EQ(RuleOffset(c.rule, c.now), c.offset) << c.rule << " at " << c.now;
}

// Daylight time runs from each start to the first end after it, whichever
// year's changes they are: also where the order of start and end changes
// from one year to the next and where a rule time moves a change across the
// new year. A reader that looks at the current year's two changes only
// answers otherwise in those years.
TEST(ZoneRule, DaylightTimeFromEachStartToTheFirstEndAfterIt) {
  // UTC+10, daylight time +11, from December 18 18:17:31 to the third Monday
  // of December: in 2025 the end comes first (December 15), in 2026 the
  // start (the end is December 21), so daylight time lasts from December 18
  // 2025 to December 21 2026.
  const char order[] = "<+83>-10<+54>,J352/18:17:31,M12.3.1";
  // UTC-3, daylight time -2, from January 1 -30:00 (December 30 18:00 of the
  // year before) to July 19.
  const char startBefore[] = "XST3XDT,0/-30,J200";
  // UTC-3, daylight time -2, from December 31 40:00 (January 1 16:00 of the
  // year after) to December 31 30:00 (January 1 06:00) of the year after
  // that: the daylight time that ends on January 1 2026 began in 2024's rule.
  const char endAfter[] = "XST3XDT,J365/40,J365/30";
  const struct {
    const char* rule;
    int64_t now;
    int32_t offset;
  } cases[] = {
      {order, Utc(2025, 12, 14, 14, 59, 59), 39600},  // since December 18 2024
      {order, Utc(2025, 12, 14, 15), 36000},
      {order, Utc(2025, 12, 18, 8, 17, 30), 36000},
      {order, Utc(2025, 12, 18, 8, 17, 31), 39600},
      {order, Utc(2026, 1, 1), 39600},
      {order, Utc(2026, 7, 1), 39600},
      {order, Utc(2026, 12, 20, 14, 59, 59), 39600},
      {order, Utc(2026, 12, 20, 15), 36000},
      {startBefore, Utc(2026, 7, 19, 3, 59, 59), -7200},
      {startBefore, Utc(2026, 7, 19, 4), -10800},
      {startBefore, Utc(2026, 12, 30, 20, 59, 59), -10800},
      {startBefore, Utc(2026, 12, 30, 21), -7200},
      {startBefore, Utc(2026, 12, 31, 23), -7200},
      {endAfter, Utc(2026, 1, 1, 7, 59, 59), -7200},
      {endAfter, Utc(2026, 1, 1, 8), -10800},
      {endAfter, Utc(2026, 1, 1, 18, 59, 59), -10800},
      {endAfter, Utc(2026, 1, 1, 19), -7200},
      {endAfter, Utc(2026, 7, 1), -7200},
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
  const char* const cases[] = {
      "",
      ":Europe/Berlin",
      "CET",       // no offset
      "CE-1",      // name too short
      "<+3>-3",    // quoted name too short
      "<+03-3",    // quote not closed
      "CET-25",    // hours past 24
      "CET-1:60",  // minutes past 59
      "CET-1:00:60",
      "CET-123",
      "CET-1 ",     // trailing text
      "CET-1CEST",  // daylight time without rules
      "CET-1CEST-2",
      "CET-1CEST,M3.5.0",  // one rule
      "CET-1CEST,M3.5.0,M10.5.0,M11.1.0",
      "CET-1CEST,M13.5.0,M10.5.0",
      "CET-1CEST,M0.5.0,M10.5.0",
      "CET-1CEST,M3.6.0,M10.5.0",
      "CET-1CEST,M3.0.0,M10.5.0",
      "CET-1CEST,M3.5.7,M10.5.0",
      "CET-1CEST,M3.5,M10.5.0",
      "CET-1CEST,J0,J300",
      "CET-1CEST,J366,J300",
      "CET-1CEST,366,300",
      "CET-1CEST,M3.5.0/3x,M10.5.0",
      "CET-1CEST,M3.5.0/,M10.5.0",
      "CET-1CEST,M3.5.0/168,M10.5.0",  // past 167 hours
      "CET-1CEST,M3.5.0/-168,M10.5.0",
      "CET-1CEST,M3.5.0/-,M10.5.0",
      "CET-1CEST,M3.5.0/2:60,M10.5.0",
  };
  for (const char* rule : cases) {
    int32_t offset = 12345;
    EXPECT_FALSE(OffsetFromZoneRule(rule, std::strlen(rule), 0, &offset)) << rule;
    EXPECT_EQ(offset, 12345) << rule;
  }
}

}  // namespace
