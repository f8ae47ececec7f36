#include "core/zone_offset.h"

#include <string.h>

#include "base/platform.h"
#include "core/zone_rule.h"

int32_t ZoneOffset = 0;

namespace {

constexpr size_t kHeaderSize = 44;
constexpr size_t kTypeSize = 6;
const char kDefaultZoneDirectory[] = "/usr/share/zoneinfo";

// One data block of a zone file, pointing into the bytes read; every count
// has been checked against them.
struct ZoneBlock {
  const uint8_t* transitionTimes;  // timeCount big-endian times of timeSize bytes
  const uint8_t* typeIndexes;      // timeCount bytes
  const uint8_t* types;            // typeCount records of 6 bytes
  size_t timeCount;
  size_t typeCount;
  size_t timeSize;
  size_t end;  // offset just past the whole block
};

int32_t ReadInt32(const uint8_t* bytes) {
  const uint32_t value = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
  return static_cast<int32_t>(value);
}

int64_t ReadInt64(const uint8_t* bytes) {
  const uint64_t value = (static_cast<uint64_t>(static_cast<uint32_t>(ReadInt32(bytes))) << 32) |
                         static_cast<uint32_t>(ReadInt32(bytes + 4));
  return static_cast<int64_t>(value);
}

int64_t TransitionTime(const ZoneBlock& block, size_t index) {
  const uint8_t* at = block.transitionTimes + index * block.timeSize;
  return block.timeSize == 8 ? ReadInt64(at) : ReadInt32(at);
}

// Reads the header at `start` and lays out the block after it; false when a
// count is negative or the block runs past the bytes read.
bool ReadZoneBlock(const uint8_t* data, size_t size, size_t start, size_t timeSize, ZoneBlock& block) {
  if (size < kHeaderSize || start > size - kHeaderSize) return false;
  int64_t counts[6];  // UT/local, standard/wall, leap records, times, types, designations
  for (size_t i = 0; i < 6; ++i) {
    counts[i] = ReadInt32(data + start + 20 + 4 * i);
    if (counts[i] < 0) return false;
  }
  const uint64_t timeCount = static_cast<uint64_t>(counts[3]);
  const uint64_t typeCount = static_cast<uint64_t>(counts[4]);
  const uint64_t blockSize = timeCount * timeSize + timeCount + typeCount * kTypeSize +
                             static_cast<uint64_t>(counts[5]) +
                             static_cast<uint64_t>(counts[2]) * (timeSize + 4) +
                             static_cast<uint64_t>(counts[1]) + static_cast<uint64_t>(counts[0]);
  const size_t first = start + kHeaderSize;
  if (blockSize > size - first) return false;
  block.timeCount = timeCount;
  block.typeCount = typeCount;
  block.timeSize = timeSize;
  block.transitionTimes = data + first;
  block.typeIndexes = block.transitionTimes + timeCount * timeSize;
  block.types = block.typeIndexes + timeCount;
  block.end = first + blockSize;
  return true;
}

// The type in force at `now`: the one named by the last transition at or
// before it, else the first standard-time type (type 0 if there is none).
// -1 when the block names a type it doesn't hold.
int64_t TypeInForce(const ZoneBlock& block, int64_t now) {
  if (block.typeCount == 0) return -1;
  if (block.timeCount == 0 || now < TransitionTime(block, 0)) {
    for (size_t type = 0; type < block.typeCount; ++type) {
      if (block.types[type * kTypeSize + 4] == 0) return static_cast<int64_t>(type);
    }
    return 0;
  }
  size_t last = 0;
  for (size_t i = 0; i < block.timeCount; ++i) {
    if (TransitionTime(block, i) <= now) last = i;
  }
  const size_t type = block.typeIndexes[last];
  return type < block.typeCount ? static_cast<int64_t>(type) : -1;
}

// The offset of the type in force at `now`; 0 when the block names a type
// it doesn't hold.
int32_t BlockOffsetAt(const ZoneBlock& block, int64_t now) {
  const int64_t type = TypeInForce(block, now);
  if (type < 0) return 0;
  return ReadInt32(block.types + static_cast<size_t>(type) * kTypeSize);
}

// The 64-bit block that version 2 and later put after the first one, with a
// header of its own; false when it is missing, cut short or holds no types,
// so that the first block stands.
bool ReadSecondBlock(const uint8_t* data, size_t size, size_t start, ZoneBlock& block) {
  if (start > size || size - start < kHeaderSize) return false;
  if (memcmp(data + start, "TZif", 4) != 0) return false;
  return ReadZoneBlock(data, size, start, 8, block) && block.typeCount > 0;
}

// The footer covers the time on and after the block's last transition, and
// all time when the block has none.
bool FooterCovers(const ZoneBlock& block, int64_t now) {
  return block.timeCount == 0 || now >= TransitionTime(block, block.timeCount - 1);
}

// The footer at `start`: a newline, the TZ string, a newline. False when it
// is missing, unterminated or unusable.
bool FooterOffsetAt(const uint8_t* data, size_t size, size_t start, int64_t now, int32_t& offset) {
  if (start >= size || data[start] != '\n') return false;
  const char* text = reinterpret_cast<const char*>(data + start + 1);
  const void* close = memchr(text, '\n', size - start - 1);
  if (close == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const char*>(close) - text);
  return OffsetFromZoneRule(text, length, now, &offset);
}

// What ReadFromTheStart gives for a file that can't be opened.
constexpr long kNotOpened = -1;

// One read from the file's start takes the whole file: a regular file gives
// all it holds, up to the capacity. Opened without waiting (a FIFO would
// wait for a writer) and read only from a position, so that nothing of a
// stream is taken: a FIFO, a socket or a terminal gives 0 bytes and keeps
// its own (a terminal's line typed ahead stays for the program that reads
// next). A device that can be read from a position is read as any file.
// The count read, or kNotOpened.
long ReadFromTheStart(const char* path, uint8_t* bytes, size_t capacity) {
  const int descriptor = System.openForReading(path);
  if (descriptor < 0) return kNotOpened;
  const long got = System.readAt(descriptor, bytes, capacity, 0);
  System.close(descriptor);
  return got > 0 ? got : 0;
}

// True when a status query by path (following symbolic links) succeeds.
bool Exists(const char* path) {
  FileStatus status;
  return System.pathStatus(path, &status) == 0;
}

size_t ReadWholeFile(const char* path, uint8_t* bytes, size_t capacity) {
  const long got = ReadFromTheStart(path, bytes, capacity);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// Copies `text` behind `length` bytes of `path`; false when it doesn't fit.
bool AppendPath(char* path, size_t& length, size_t capacity, const char* text) {
  const size_t count = strlen(text);
  if (count >= capacity - length) return false;
  memcpy(path + length, text, count + 1);
  length += count;
  return true;
}

// The zone name: the first line of the timezone file, else the first
// localtime file that exists, else empty.
void ChooseZoneName(const ZoneSearch& search, char* name) {
  name[0] = '\0';
  // A FIFO, a socket or a terminal reads as nothing, like any timezone file
  // that opens but can't be read, which gives the empty name.
  const long got = ReadFromTheStart(search.timezoneFile, reinterpret_cast<uint8_t*>(name), kZoneNameCapacity);
  if (got != kNotOpened) {
    size_t length = 0;
    while (length < static_cast<size_t>(got) && name[length] != '\n') ++length;
    name[length] = '\0';
    return;
  }
  for (const char* candidate : search.localtimeFiles) {
    if (candidate != nullptr && Exists(candidate)) {
      size_t length = 0;
      AppendPath(name, length, kZoneNameCapacity + 1, candidate);
      return;
    }
  }
}

}  // namespace

ZoneSearch SystemZoneSearch(const char* zoneDirectory) {
  return ZoneSearch{"/etc/timezone", {"/usr/lib/zoneinfo/localtime", "/etc/localtime"}, zoneDirectory};
}

bool ZoneFilePath(const ZoneSearch& search, char* path, size_t capacity) {
  char name[kZoneNameCapacity + 1];
  ChooseZoneName(search, name);
  size_t length = 0;
  path[0] = '\0';
  if (name[0] == '/') return AppendPath(path, length, capacity, name);
  const char* directory = search.zoneDirectory;
  if (directory == nullptr || directory[0] == '\0') directory = kDefaultZoneDirectory;
  if (!AppendPath(path, length, capacity, directory)) return false;
  if (path[length - 1] != '/' && !AppendPath(path, length, capacity, "/")) return false;
  return AppendPath(path, length, capacity, name[0] == '\0' ? "localtime" : name);
}

int32_t OffsetFromZoneData(const uint8_t* data, size_t size, int64_t now) {
  ZoneBlock first;
  if (!ReadZoneBlock(data, size, 0, 4, first)) return 0;
  const uint8_t version = data[4];
  ZoneBlock second;
  if (version < '2' || !ReadSecondBlock(data, size, first.end, second)) {
    return BlockOffsetAt(first, now);
  }
  int32_t offset = 0;
  if (FooterCovers(second, now) && FooterOffsetAt(data, size, second.end, now, offset)) {
    return offset;
  }
  return BlockOffsetAt(second, now);
}

int32_t ZoneOffsetAt(const char* path, int64_t now) {
  // Off the stack, so that a run needs little of it.
  static uint8_t data[kZoneFileCapacity];
  const size_t size = ReadWholeFile(path, data, sizeof data);
  return OffsetFromZoneData(data, size, now);
}

void InitZoneOffset() {
  ZoneOffset = 0;
  char path[kPathCapacity];
  if (!ZoneFilePath(SystemZoneSearch(System.environment("TZDIR")), path, sizeof path)) return;
  ZoneOffset = ZoneOffsetAt(path, System.clockSeconds());
}
