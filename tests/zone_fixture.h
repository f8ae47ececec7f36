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

// Writes `bytes` to `path`, creating the directories on its way.
void WriteFixtureFile(const std::string& path, const std::string& bytes);

// A fresh, empty directory under the system's temporary directory.
std::string MakeTempDirectory();

// Removes a directory tree made by the tests.
void RemoveTree(const std::string& path);
