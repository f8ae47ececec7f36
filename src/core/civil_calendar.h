// Dates of the proleptic Gregorian calendar and day counts since 1970-01-01,
// both ways. Days are whole UTC or local days of 86400 seconds; leap seconds
// don't exist here.
#pragma once

#include <stdint.h>

// Seconds in one calendar day.
constexpr int64_t kSecondsPerDay = 86400;

// Days in 400 years, after which the calendar, weekdays included, repeats.
constexpr int64_t kDaysPer400Years = 146097;

// A calendar date; years before 1 count on through 0 and below.
struct CivilDate {
  int64_t year;
  int32_t month;  // 1-12
  int32_t day;    // 1 to the month's length
};

// `value` divided by a positive `divisor`, rounded down: the day of a second
// count, the era of a year, also before 1970.
int64_t FloorDiv(int64_t value, int64_t divisor);

// True when `year` has a February 29.
bool IsLeapYear(int64_t year);

// Days in `month` (1-12) of `year`.
int32_t MonthLength(int64_t year, int32_t month);

// Days from 1970-01-01 to `date`, negative before it; `date` must be a real date.
int64_t DaysFromCivil(const CivilDate& date);

// The date `days` days after 1970-01-01 (before it when negative); inverse of DaysFromCivil.
CivilDate CivilFromDays(int64_t days);
