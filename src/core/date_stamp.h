// The date stamp of a segment file: its modification time in local time as
// DD-Mon-YY HH:MM:SS, with seconds in the two-second steps of the MS-DOS
// date and time layout and the real year's last two digits.
#pragma once

#include <stdint.h>

#include "base/short_text.h"
#include "base/text_file.h"

// MS-DOS layout: bits 0-4 seconds/2, 5-10 minute, 11-15 hour, 16-20 day,
// 21-24 month, 25-31 years since 1980.
using PackedDateTime = uint32_t;

struct DateTimeParts {
  uint16_t Year;  // full year, such as 2024
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Min;
  uint16_t Sec;
};

// The stamp of the file open in `file`, by the status its open read: its
// modification time in local time, or the packed layout's zero when the
// status couldn't be read.
ShortText FileDateStamp(const TextFile& file);

// Local date and time of `utcSeconds` shifted by ZoneOffset. Times whose
// local year would lie outside 1 to 9999 are held at the nearest end.
DateTimeParts LocalDateTime(int64_t utcSeconds);

// The MS-DOS layout, both ways: each part shifted to its field and added,
// modulo 2^32, nothing masked; and the fields back, seconds even, years
// 1980 to 2107. The stamp keeps the seconds as the pair does, not the
// year.
PackedDateTime PackDateTime(const DateTimeParts& parts);
DateTimeParts UnpackDateTime(PackedDateTime packed);

// Decimal text led by "0" when it has one digit; longer texts are not cut.
ShortText TwoDigit(uint16_t value);

// Decimal text without leading zeros, "-" in front when negative.
ShortText NumberText(int32_t value);
