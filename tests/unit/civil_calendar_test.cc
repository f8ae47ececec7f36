#include "core/civil_calendar.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/test_util.h"

namespace {

// The C library's count, not the module's: seconds per day written out here.
constexpr int64_t kDaySeconds = 86400;

// Days from 1970-01-01 to `date` by the C library's timegm.
int64_t LibraryDays(const CivilDate& date) {
  return Utc(static_cast<int>(date.year), date.month, date.day) / kDaySeconds;
}

// The date of day `days` after 1970-01-01 by the C library's gmtime_r.
CivilDate LibraryDate(int64_t days) {
  const time_t time = static_cast<time_t>(days * kDaySeconds);
  struct tm parts = {};
  gmtime_r(&time, &parts);
  return {parts.tm_year + int64_t{1900}, parts.tm_mon + 1, parts.tm_mday};
}

// DaysFromCivil(date) is `days` and CivilFromDays(days) is `date`.
testing::AssertionResult ConvertsBothWays(const CivilDate& date, int64_t days) {
  const int64_t counted = DaysFromCivil(date);
  const CivilDate back = CivilFromDays(days);
  if (counted == days && back.year == date.year && back.month == date.month && back.day == date.day) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << date.year << "-" << date.month << "-" << date.day << " is day "
                                     << days << "; DaysFromCivil gave " << counted << ", CivilFromDays gave "
                                     << back.year << "-" << back.month << "-" << back.day;
}

TEST(CivilCalendar, RoundTripsDatesAndDayCountsLikeTheCLibrary) {
  // Eras start on March 1 of years divisible by 400, so February 29 ends
  // one; 1700 and 2100 have no February 29; the stamps show years 1 to 9999.
  const CivilDate dates[] = {
      {-400, 2, 28}, {-400, 3, 1}, {-1, 12, 31},  {0, 2, 29},   {0, 3, 1},      {1, 1, 1},
      {1600, 2, 29}, {1600, 3, 1}, {1700, 2, 28}, {1700, 3, 1}, {1969, 12, 31}, {1970, 1, 1},
      {2000, 2, 29}, {2000, 3, 1}, {2100, 2, 28}, {2100, 3, 1}, {2400, 2, 29},  {9999, 12, 31},
  };
  for (const CivilDate& date : dates) EXPECT_TRUE(ConvertsBothWays(date, LibraryDays(date)));
  // Every day of four centuries, before and after 1970, across the era
  // start of 2000-03-01 and the common century years 1900 and 2100; on the
  // last day of each month the month's length and the leap year too.
  const int64_t first = LibraryDays({1800, 1, 1});
  const int64_t last = LibraryDays({2199, 12, 31});
  for (int64_t days = first; days <= last; ++days) {
    const CivilDate date = LibraryDate(days);
    ASSERT_TRUE(ConvertsBothWays(date, days));
    if (LibraryDate(days + 1).day != 1) continue;
    ASSERT_EQ(MonthLength(date.year, date.month), date.day) << date.year << "-" << date.month;
    if (date.month == 2) {
      ASSERT_EQ(IsLeapYear(date.year), date.day == 29) << date.year;
    }
  }
}

}  // namespace
