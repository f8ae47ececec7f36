#include "core/zone_rule.h"

#include "core/civil_calendar.h"

namespace {

constexpr int64_t kSecondsPer400Years = kDaysPer400Years * kSecondsPerDay;
constexpr int32_t kDefaultRuleTime = 2 * 3600;
constexpr int32_t kOffsetHoursLimit = 24;

enum class DayForm {
  kMonthWeekDay,  // Mm.w.d
  kJulian,        // Jn: 1-365, February 29 never counted
  kZeroBased,     // n: 0-365, February 29 counted
};

// The day and time of day on which daylight time starts or ends.
struct RuleDate {
  DayForm form;
  int32_t month;    // Mm.w.d: 1-12
  int32_t week;     // Mm.w.d: 1-5, 5 standing for the last
  int32_t weekday;  // Mm.w.d: 0-6, Sunday 0
  int32_t day;      // Jn and n
  int32_t time;     // seconds past local midnight; may be negative or past a day
};

struct ZoneRule {
  int32_t standardWest;  // seconds west of Greenwich
  int32_t daylightWest;
  bool hasDaylight;
  RuleDate start;  // in local standard time
  RuleDate end;    // in local daylight time
};

// The part of the TZ string not yet read.
struct Cursor {
  const char* at;
  const char* end;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsQuotedNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '+' || c == '-'; }

bool AtEnd(const Cursor& cursor) { return cursor.at == cursor.end; }
bool Next(const Cursor& cursor, char c) { return !AtEnd(cursor) && *cursor.at == c; }

bool Skip(Cursor& cursor, char c) {
  if (!Next(cursor, c)) return false;
  ++cursor.at;
  return true;
}

// One to `maxDigits` digits giving a number from `low` to `high`; a digit
// beyond them makes the number malformed rather than two numbers.
bool TakeNumber(Cursor& cursor, int maxDigits, int32_t low, int32_t high, int32_t& value) {
  int32_t number = 0;
  int digits = 0;
  while (!AtEnd(cursor) && IsDigit(*cursor.at)) {
    if (++digits > maxDigits) return false;
    number = number * 10 + (*cursor.at - '0');
    ++cursor.at;
  }
  if (digits == 0 || number < low || number > high) return false;
  value = number;
  return true;
}

// A zone name; it shows no offset, so only its form is checked.
bool TakeName(Cursor& cursor) {
  const bool quoted = Skip(cursor, '<');
  int length = 0;
  while (!AtEnd(cursor) && (quoted ? IsQuotedNameChar(*cursor.at) : IsLetter(*cursor.at))) {
    ++cursor.at;
    ++length;
  }
  if (quoted && !Skip(cursor, '>')) return false;
  return length >= 3;
}

// [+|-]hh[:mm[:ss]] as seconds, the sign only where `signAllowed`.
bool TakeClock(Cursor& cursor, int32_t hoursLimit, bool signAllowed, int32_t& seconds) {
  int32_t sign = 1;
  if (signAllowed) {
    if (Skip(cursor, '-')) {
      sign = -1;
    } else {
      Skip(cursor, '+');
    }
  }
  int32_t hours = 0, minutes = 0, secondsPart = 0;
  if (!TakeNumber(cursor, hoursLimit >= 100 ? 3 : 2, 0, hoursLimit, hours)) return false;
  if (Skip(cursor, ':')) {
    if (!TakeNumber(cursor, 2, 0, 59, minutes)) return false;
    if (Skip(cursor, ':') && !TakeNumber(cursor, 2, 0, 59, secondsPart)) return false;
  }
  seconds = sign * (hours * 3600 + minutes * 60 + secondsPart);
  return true;
}

bool TakeRuleDay(Cursor& cursor, RuleDate& date) {
  if (Skip(cursor, 'M')) {
    date.form = DayForm::kMonthWeekDay;
    return TakeNumber(cursor, 2, 1, 12, date.month) && Skip(cursor, '.') &&
           TakeNumber(cursor, 1, 1, 5, date.week) && Skip(cursor, '.') &&
           TakeNumber(cursor, 1, 0, 6, date.weekday);
  }
  if (Skip(cursor, 'J')) {
    date.form = DayForm::kJulian;
    return TakeNumber(cursor, 3, 1, 365, date.day);
  }
  date.form = DayForm::kZeroBased;
  return TakeNumber(cursor, 3, 0, 365, date.day);
}

// ",date[/time]"; the time may be signed and reach 167 hours (a week less a
// second, either way), in every footer, whatever the file's version says.
bool TakeRuleDate(Cursor& cursor, RuleDate& date) {
  if (!Skip(cursor, ',') || !TakeRuleDay(cursor, date)) return false;
  date.time = kDefaultRuleTime;
  if (!Skip(cursor, '/')) return true;
  return TakeClock(cursor, kRuleTimeHoursLimit, true, date.time);
}

// The whole string or nothing. A daylight name without rules would leave
// the dates to the system's defaults, which a zone file can't count on, so
// such a string is refused and the file's own transitions stand.
bool ParseZoneRule(Cursor cursor, ZoneRule& rule) {
  if (!TakeName(cursor) || !TakeClock(cursor, kOffsetHoursLimit, true, rule.standardWest)) {
    return false;
  }
  rule.hasDaylight = !AtEnd(cursor);
  if (!rule.hasDaylight) return true;
  if (!TakeName(cursor)) return false;
  rule.daylightWest = rule.standardWest - 3600;
  if (!AtEnd(cursor) && !Next(cursor, ',') &&
      !TakeClock(cursor, kOffsetHoursLimit, true, rule.daylightWest)) {
    return false;
  }
  return TakeRuleDate(cursor, rule.start) && TakeRuleDate(cursor, rule.end) && AtEnd(cursor);
}

// 1970-01-01 was a Thursday.
int64_t WeekdayOfDays(int64_t days) { return ((days + 4) % 7 + 7) % 7; }

// Days from 1970-01-01 to the rule's date in `year`.
int64_t RuleDay(const RuleDate& date, int64_t year) {
  const int64_t newYear = DaysFromCivil({year, 1, 1});
  switch (date.form) {
    case DayForm::kJulian:
      return newYear + date.day - 1 + (IsLeapYear(year) && date.day >= 60 ? 1 : 0);
    case DayForm::kZeroBased:
      return newYear + date.day;
    case DayForm::kMonthWeekDay:
      break;
  }
  const int64_t first = DaysFromCivil({year, date.month, 1});
  int64_t day = first + (date.weekday - WeekdayOfDays(first) + 7) % 7 + int64_t{7} * (date.week - 1);
  if (day - first >= MonthLength(year, date.month)) day -= 7;  // week 5 in a month of four
  return day;
}

// The UTC instant the rule's date and time fall on in `year`, for a local
// time `west` seconds behind UTC.
int64_t RuleInstant(const RuleDate& date, int64_t year, int32_t west) {
  return RuleDay(date, year) * kSecondsPerDay + date.time + west;
}

// Daylight time runs from each year's start to the first end after it: the
// same year's, or in the southern hemisphere (end earlier in the year than
// start) the next year's. Neighbouring years are looked at as well, since
// rule times past a day or before it and the offsets move instants across
// the new year. `now` is first moved by whole 400-year cycles into
// 1970-2369, which keeps the dates as they are and the years small.
bool InDaylightTime(const ZoneRule& rule, int64_t now) {
  int64_t moved = now % kSecondsPer400Years;
  if (moved < 0) moved += kSecondsPer400Years;
  const int64_t year = CivilFromDays(moved / kSecondsPerDay).year;
  for (int64_t y = year - 2; y <= year + 1; ++y) {
    const int64_t start = RuleInstant(rule.start, y, rule.standardWest);
    int64_t end = RuleInstant(rule.end, y, rule.daylightWest);
    if (end < start) end = RuleInstant(rule.end, y + 1, rule.daylightWest);
    if (start <= moved && moved < end) return true;
  }
  return false;
}

}  // namespace

bool OffsetFromZoneRule(const char* text, size_t length, int64_t now, int32_t* offset) {
  ZoneRule rule;
  if (!ParseZoneRule(Cursor{text, text + length}, rule)) return false;
  const bool daylight = rule.hasDaylight && InDaylightTime(rule, now);
  *offset = -(daylight ? rule.daylightWest : rule.standardWest);
  return true;
}
