// The date stamp of a segment file: its modification time in local time as
// DD-Mon-YY HH:MM:SS, with seconds in two-second steps (as the MS-DOS date
// and time layout keeps them) and the real year's last two digits.
#pragma once

#include <stdint.h>

#include "base/short_text.h"
#include "base/text_file.h"

struct DateTimeParts {
  uint16_t Year;  // full year, such as 2024
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Min;
  uint16_t Sec;
};

// The stamp of the file open in `file`, by the status its open read: its
// modification time in local time, or 00-???-80 00:00:00 (the MS-DOS
// layout's zero) when the status couldn't be read.
ShortText FileDateStamp(const TextFile& file);

// Local date and time of `utcSeconds` shifted by ZoneOffset. Times whose
// local year would lie outside 1 to 9999 are held at the nearest end.
DateTimeParts LocalDateTime(int64_t utcSeconds);

// Decimal text led by "0" when it has one digit; longer texts are not cut.
ShortText TwoDigit(uint16_t value);

// Decimal text without leading zeros, "-" in front when negative.
ShortText NumberText(int32_t value);
