// The rule in the footer of a zone file of version 2 and later: a POSIX TZ
// string such as "CET-1CEST,M3.5.0,M10.5.0/3", which gives local time past
// the file's last transition.
//
//   std offset [dst [offset] ,start[/time],end[/time]]
//
// Names are three or more letters, or three or more letters, digits, '+'
// and '-' within <...>. Offsets are [+|-]hh[:mm[:ss]] WEST of Greenwich,
// hours 0 to 24; the daylight offset defaults to one hour east of standard
// time. Dates are Mm.w.d (week 5 = last), Jn (1-365, February 29 never
// counted) or n (0-365, February 29 counted in leap years). Times default
// to 02:00; the start time is local standard time, the end time local
// daylight time.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Sets `offset` to the seconds east of UTC that the TZ string `text`
// (`length` bytes) gives at `now`. `extendedTimes` allows the rule times of
// version 3 and later: a sign and hours up to 167. False, with `offset`
// untouched, when the string is malformed or names daylight time without
// rules for it.
bool OffsetFromZoneRule(const char* text, size_t length, bool extendedTimes, int64_t now, int32_t* offset);
