/*
 * Converts between dates and day numbers by arithmetic alone, without looping over years. Both
 * directions split off the era with FloorDiv, which leaves a non-negative rest for plain division,
 * and share one month formula, so they must change together.
 */
#include "core/civil_calendar.h"

namespace {

// Both directions count in 400-year eras that start on March 1 of a year
// divisible by 400, so that February 29 is the last day of its year.
// 0000-03-01, the start of era 0, lies this many days before 1970-01-01.
constexpr int64_t kDaysFromEraZeroTo1970 = 719468;

}  // namespace

int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  // Division truncates toward zero, so a negative remainder means one step too high: -1 / 400
  // gives 0, corrected to -1.
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t MonthLength(int64_t year, int32_t month) {
  static const int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

int64_t DaysFromCivil(const CivilDate& date) {
  const int64_t shiftedYear = date.month <= 2 ? date.year - 1 : date.year;
  const int64_t era = FloorDiv(shiftedYear, 400);
  const int64_t yearOfEra = shiftedYear - era * 400;
  const int64_t shiftedMonth = date.month > 2 ? date.month - 3 : date.month + 9;  // March = 0
  // The quotient counts the days before the month: 0, 31, 61, 92 for March to June.
  const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + date.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPer400Years + dayOfEra - kDaysFromEraZeroTo1970;
}

CivilDate CivilFromDays(int64_t days) {
  const int64_t fromEraZero = days + kDaysFromEraZeroTo1970;
  const int64_t era = FloorDiv(fromEraZero, kDaysPer400Years);
  const int64_t dayOfEra = fromEraZero - era * kDaysPer400Years;
  // Leap days come out before dividing by 365: day 1460, the February 29 ending year 3, gives 1459
  // / 365 = 3, not 4.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March = 0
  const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  CivilDate date;
  date.day = static_cast<int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  date.month = static_cast<int32_t>(month);
  // January and February close the March-based year, so their civil year is one later.
  date.year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return date;
}
