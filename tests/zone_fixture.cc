/*
 * Builds minimal zone files in memory, byte by byte, and gives tests a temporary directory to
 * write them to and remove afterwards.
 */
#include "zone_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Takes the bytes from the top down, so 3600 in 4 bytes becomes 00 00 0E 10; bits above `size`
// bytes are dropped.
void PutBigEndian(std::string& bytes, uint64_t value, int size) {
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

}  // namespace

std::string ZoneFileVersion1(const std::vector<FixtureTransition>& transitions,
                             const std::vector<FixtureType>& types) {
  std::string bytes = "TZif";
  bytes.append(16, '\0');  // version 1, then reserved
  // The order is fixed by the format: the transition count lands at bytes 32 to 35, and the last
  // count is the abbreviation bytes.
  const uint32_t counts[6] = {0, 0, 0, static_cast<uint32_t>(transitions.size()),
                              static_cast<uint32_t>(types.size()), 4};
  for (uint32_t count : counts) PutBigEndian(bytes, count, 4);
  for (const FixtureTransition& transition : transitions) {
    PutBigEndian(bytes, static_cast<uint64_t>(transition.time), 4);
  }
  for (const FixtureTransition& transition : transitions) bytes.push_back(static_cast<char>(transition.type));
  for (const FixtureType& type : types) {
    PutBigEndian(bytes, static_cast<uint32_t>(type.offset), 4);
    bytes.push_back(type.dst ? 1 : 0);
    // Every type shares the abbreviation at index 0.
    bytes.push_back(0);
  }
  // Length 4 takes in the terminating NUL, matching the count in the header.
  bytes.append("ZZZ", 4);
  return bytes;
}

std::string FixedOffsetZoneFile(int32_t offset) { return ZoneFileVersion1({}, {{offset, false}}); }

void WriteFixtureFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string MakeTempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "notice-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void RemoveTree(const std::string& path) {
  // With an error code, remove_all reports a failed removal there instead of throwing in a test's
  // teardown.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
