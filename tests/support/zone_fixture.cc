/*
 * Makes time-zone files for tests in two ways: byte by byte in memory, which allows odd or broken
 * contents, and by running the system's zone compiler on source text. The in-memory builders share
 * one block writer, which differs between calls only in version byte and time width; a version-2
 * file is two such blocks and a footer.
 */
#include "support/zone_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "support/test_util.h"

namespace {

// Writes the low `size` bytes, highest first: 3600 in four bytes gives 00 00 0E 10, and -3600 cast
// to unsigned gives FF FF F1 F0.
void PutBigEndian(std::string& bytes, uint64_t value, int size) {
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// Header and data block, times of `timeSize` bytes; every type is named "ZZZ".
void PutBlock(std::string& bytes, const FixtureBlock& block, char version, int timeSize) {
  bytes += "TZif";
  bytes.push_back(version);
  bytes.append(15, '\0');  // reserved
  const uint32_t indicatorCount = block.indicators ? static_cast<uint32_t>(block.types.size()) : 0;
  // The order is fixed by the format: UT/local, standard/wall, leap seconds, transitions, types,
  // name bytes. The final 4 is "ZZZ" with its NUL.
  const uint32_t counts[6] = {indicatorCount,
                              indicatorCount,
                              block.leapCount,
                              static_cast<uint32_t>(block.transitions.size()),
                              static_cast<uint32_t>(block.types.size()),
                              4};
  for (uint32_t count : counts) PutBigEndian(bytes, count, 4);
  for (const FixtureTransition& transition : block.transitions) {
    PutBigEndian(bytes, static_cast<uint64_t>(transition.time), timeSize);
  }
  // A second loop, because the format stores all times first and then all type indexes.
  for (const FixtureTransition& transition : block.transitions)
    bytes.push_back(static_cast<char>(transition.type));
  for (const FixtureType& type : block.types) {
    PutBigEndian(bytes, static_cast<uint32_t>(type.offset), 4);
    bytes.push_back(type.dst ? 1 : 0);
    // Index into the name bytes; 0 for every type, as they share one name.
    bytes.push_back(0);
  }
  // The length 4 takes in the literal's terminating NUL.
  bytes.append("ZZZ", 4);
  // A leap-second record is a time and a 4-byte correction: 8 bytes in the first block, 12 in the
  // 64-bit one.
  bytes.append(static_cast<size_t>(block.leapCount) * static_cast<size_t>(timeSize + 4), '\0');
  bytes.append(2 * static_cast<size_t>(indicatorCount), '\0');
}

}  // namespace

std::string ZoneFileVersion1(const std::vector<FixtureTransition>& transitions,
                             const std::vector<FixtureType>& types) {
  std::string bytes;
  PutBlock(bytes, FixtureBlock{transitions, types}, '\0', 4);
  return bytes;
}

std::string ZoneFileVersion2(const FixtureBlock& first, const FixtureBlock& second, const std::string& footer,
                             char version) {
  std::string bytes;
  PutBlock(bytes, first, version, 4);
  PutBlock(bytes, second, version, 8);
  return bytes + footer;
}

// In Negative, 1:00u is 22:00 the day before at UTC-3 and 23:00 at UTC-2, hence the negative rule
// times. In Beyond, Fri>=23 falls on the 23rd to 29th, which is the fourth Thursday (22nd to 28th)
// plus 26 hours for a 2:00 change.
const char kTestZoneSource[] = R"(# Rule NAME FROM TO - IN ON AT SAVE LETTER
Rule North 1990 max - Mar lastSun 1:00u 1:00 S
Rule North 1990 max - Oct lastSun 1:00u 0 -
Zone Test/North 1:00 North XE%sT

Rule South 1990 max - Oct Sun>=1 2:00s 1:00 D
Rule South 1991 max - Apr Sun>=1 2:00s 0 S
Zone Test/South 10:00 South AE%sT

Zone Test/Fixed 5:45 - +0545

Rule Negative 1990 max - Mar lastSun 1:00u 1:00 -
Rule Negative 1990 max - Oct lastSun 1:00u 0 -
Zone Test/Negative -3:00 Negative -03/-02

Rule Beyond 1990 max - Mar Fri>=23 2:00 1:00 D
Rule Beyond 1990 max - Oct lastSun 2:00 0 S
Zone Test/Beyond 2:00 Beyond I%sT
)";

std::string ZicPath() {
  const char* const kPath = "/usr/sbin/zic";
  return std::filesystem::exists(kPath) ? kPath : "";
}

bool CompileZones(const std::string& source, const std::string& directory, bool slim) {
  // The source file stays in `directory`, beside the compiled zones.
  const std::string sourcePath = directory + "/zones.src";
  WriteFixtureFile(sourcePath, source);
  const std::string command =
      ZicPath() + " -b " + (slim ? "slim" : "fat") + " -d '" + directory + "' '" + sourcePath + "'";
  // The path is tested first, so no command runs without zic.
  return !ZicPath().empty() && std::system(command.c_str()) == 0;
}

// The result has 54 bytes: a 44-byte header, one 6-byte type and the 4 name bytes.
std::string FixedOffsetZoneFile(int32_t offset) { return ZoneFileVersion1({}, {{offset, false}}); }
