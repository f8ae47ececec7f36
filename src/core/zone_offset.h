// The run's local-time offset, fixed once at start-up from the system's zone
// files (TZif). The zone is named by /etc/timezone, else the first of the
// localtime files that exists; relative names are looked up in the zone
// directory ("TZDIR", else /usr/share/zoneinfo). TZ is not consulted. Without
// usable zone data local time is UTC.
//
// Files of version 2 and later repeat their data with 64-bit times in a
// second block, followed by a footer rule (core/zone_rule.h) for the time
// past the last transition; when that block is whole it replaces the first,
// and when the footer is unusable the last transition's type holds. The
// footer of any such file may use the rule times of version 3 (negative, or
// past 24 hours up to 167): a rule that can be read is used. Only the
// first kZoneFileCapacity bytes of a file are read; whatever lies beyond
// counts as missing.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Real zone files are a few KB at most; one read takes a file this far.
constexpr size_t kZoneFileCapacity = 32768;
// Of the zone's name the first kZoneNameCapacity bytes count; the zone
// file's path, zero-terminated, fits kPathCapacity bytes.
constexpr size_t kZoneNameCapacity = 255;
constexpr size_t kPathCapacity = 4096;

// Seconds added to UTC to give local time (east of Greenwich positive);
// 0 until InitZoneOffset sets it.
extern int32_t ZoneOffset;

// Start step: sets ZoneOffset for the current time.
void InitZoneOffset();

// Where the zone is looked for. The system's search uses the paths in
// zone_offset.cc; tests give their own.
struct ZoneSearch {
  const char* timezoneFile;       // holds the zone name on its first line
  const char* localtimeFiles[2];  // tried in order when timezoneFile can't be opened
  const char* zoneDirectory;      // for relative names; null or empty: the default
};

// The system's search, with `zoneDirectory` as the zone directory.
ZoneSearch SystemZoneSearch(const char* zoneDirectory);

// Writes the path of the zone file that `search` names into `path`; false
// when it doesn't fit in `capacity` bytes.
bool ZoneFilePath(const ZoneSearch& search, char* path, size_t capacity);

// The offset in force at `now` according to the zone file at `path`; 0 when
// it can't be read or holds no usable data.
int32_t ZoneOffsetAt(const char* path, int64_t now);

// The offset in force at `now` according to the TZif bytes `data`; 0 when
// they hold no usable data.
int32_t OffsetFromZoneData(const uint8_t* data, size_t size, int64_t now);
