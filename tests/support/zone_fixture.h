// Small zone files made in the tests, in the TZif layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FixtureType {
  int32_t offset;  // seconds east of UTC
  bool dst;
};

struct FixtureTransition {
  int64_t time;  // seconds since 1970 UTC
  uint8_t type;
};

// A version-1 zone file: header and the 32-bit data block.
std::string ZoneFileVersion1(const std::vector<FixtureTransition>& transitions,
                             const std::vector<FixtureType>& types);

// A zone file with one type of fixed offset and no transitions.
std::string FixedOffsetZoneFile(int32_t offset);

// The data of one block of a version-2 zone file.
struct FixtureBlock {
  std::vector<FixtureTransition> transitions;
  std::vector<FixtureType> types;
  uint32_t leapCount = 0;   // zero-filled leap-second records
  bool indicators = false;  // standard/wall and UT/local bytes for every type
};

// A zone file of `version` ('2' or later): `first` in the 32-bit block,
// `second` in the 64-bit block, then `footer` as it stands (newlines
// included, so that broken footers can be made).
std::string ZoneFileVersion2(const FixtureBlock& first, const FixtureBlock& second, const std::string& footer,
                             char version = '2');

// Zone sources for zic, all zones under "Test/", with summer time from 1990
// on: North (UTC+1, summer +2, EU dates), South (UTC+10, summer +11 from
// October to April), Fixed (UTC+05:45), Negative (UTC-3, summer -2, rule
// times of -2:00 and -1:00 local time) and Beyond (UTC+2, summer +3, from
// the Friday before the last Sunday of March, a rule time of 26:00).
extern const char kTestZoneSource[];

// The system's zone compiler, or "" when it isn't installed.
std::string ZicPath();

// Compiles zone source text with zic into `directory`, in its slim or its
// fat form; false when zic fails.
bool CompileZones(const std::string& source, const std::string& directory, bool slim);
