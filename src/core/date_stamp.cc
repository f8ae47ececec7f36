#include "core/date_stamp.h"

#include "core/civil_calendar.h"
#include "core/zone_offset.h"

namespace {

// Three-letter month names, index 1 to 12; entry 0 stands for a month
// outside that range (a time that could not be read).
const char MonthNames[13][4] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 0001-01-01 00:00:00 and 9999-12-31 23:59:59 in seconds since 1970.
constexpr int64_t kFirstLocalSecond = -62135596800;
constexpr int64_t kLastLocalSecond = 253402300799;

}  // namespace

DateTimeParts LocalDateTime(int64_t utcSeconds) {
  int64_t local = utcSeconds;
  // Clamp before adding the offset so that the sum can't overflow.
  if (local < kFirstLocalSecond - ZoneOffset) local = kFirstLocalSecond - ZoneOffset;
  if (local > kLastLocalSecond - ZoneOffset) local = kLastLocalSecond - ZoneOffset;
  local += ZoneOffset;
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  const int64_t rest = local - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  DateTimeParts parts;
  parts.Year = static_cast<uint16_t>(date.year);
  parts.Month = static_cast<uint16_t>(date.month);
  parts.Day = static_cast<uint16_t>(date.day);
  parts.Hour = static_cast<uint16_t>(rest / 3600);
  parts.Min = static_cast<uint16_t>(rest % 3600 / 60);
  parts.Sec = static_cast<uint16_t>(rest % 60);
  return parts;
}

ShortText NumberText(int32_t value) {
  ShortText text = TextOf(value < 0 ? "-" : "");
  // The magnitude as unsigned, so that the most negative value fits.
  AppendDecimal(text, value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
  return text;
}

ShortText TwoDigit(uint16_t value) {
  const ShortText digits = NumberText(value);
  if (digits.length != 1) return digits;
  ShortText text = TextOf("0");
  AppendText(text, digits);
  return text;
}

// The time that can't be read shows as the MS-DOS layout's zero: day 0,
// month 0, 1980, midnight.
ShortText FileDateStamp(const TextFile& file) {
  DateTimeParts parts = {1980, 0, 0, 0, 0, 0};
  if (file.status.kind != kUnknownFile) {
    parts = LocalDateTime(file.status.modified);
    // Two-second steps, as the MS-DOS layout keeps them.
    parts.Sec = static_cast<uint16_t>(parts.Sec / 2 * 2);
  }
  const uint16_t month = parts.Month >= 1 && parts.Month <= 12 ? parts.Month : 0;
  ShortText stamp = TwoDigit(parts.Day);
  AppendChar(stamp, '-');
  AppendText(stamp, MonthNames[month]);
  AppendChar(stamp, '-');
  AppendText(stamp, TwoDigit(parts.Year % 100));
  AppendChar(stamp, ' ');
  AppendText(stamp, TwoDigit(parts.Hour));
  AppendChar(stamp, ':');
  AppendText(stamp, TwoDigit(parts.Min));
  AppendChar(stamp, ':');
  AppendText(stamp, TwoDigit(parts.Sec));
  return stamp;
}
