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
// counted) or n (0-365, February 29 counted in leap years). Times are
// [+|-]hh[:mm[:ss]] with hours up to 167 (the rule times that version 3
// brought, read in every footer whatever the file's version byte says) and
// default to 02:00; the start time is local standard time, the end time
// local daylight time.
//
// Every year's start and end go into one sequence of changes, so a change
// that a rule time or offset pushes across the new year still counts, and
// daylight time that starts before the new year ends in the next one.
// Readers that look only at the current year's two changes answer otherwise
// in the years where the order of start and end differs from the year
// before, or where a change of the year before or after falls inside the
// year.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A rule time's hours, either sign, at most this (version 3).
constexpr int32_t kRuleTimeHoursLimit = 167;

// Sets `offset` to the seconds east of UTC that the TZ string `text`
// (`length` bytes) gives at `now`. False, with `offset` untouched, when the
// string is malformed or names daylight time without rules for it.
bool OffsetFromZoneRule(const char* text, size_t length, int64_t now, int32_t* offset);
