// A read from a position, the way the zone files and /etc/timezone are
// read, on each system's rule, over a fake system that reads as that
// system's kernel does.
#include "base/positioned_read.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

constexpr int kZoneFile = 3;      // a regular file
constexpr int kTerminalFile = 4;  // with a line typed ahead for the shell
constexpr int kFifoFile = 5;

// The fake system's files, and what its kernel does with a pread: a regular
// file gives its bytes from the position; a FIFO refuses (ESPIPE) on both
// systems; a terminal refuses on Linux and on FreeBSD gives the bytes typed
// ahead, taking them.
struct FakeFiles {
  bool kernelReadsTerminals;
  std::string zoneFile = "TZif2 zone data";
  std::string terminalLine = "ls\n";
  int questions = 0;  // terminal questions asked: each is a system call
};

FakeFiles* Files;

TerminalAnswer AskTerminal(int descriptor) {
  ++Files->questions;
  return descriptor == kTerminalFile ? kTerminal : kNotTerminal;
}

long TakeFront(std::string& stream, void* bytes, size_t count) {
  const size_t taken = count < stream.size() ? count : stream.size();
  memcpy(bytes, stream.data(), taken);
  stream.erase(0, taken);
  return static_cast<long>(taken);
}

long ReadAt(int descriptor, void* bytes, size_t count, int64_t offset) {
  if (descriptor == kZoneFile) {
    const std::string part = Files->zoneFile.substr(static_cast<size_t>(offset), count);
    memcpy(bytes, part.data(), part.size());
    return static_cast<long>(part.size());
  }
  if (descriptor == kTerminalFile && Files->kernelReadsTerminals)
    return TakeFront(Files->terminalLine, bytes, count);
  return -ESPIPE;
}

constexpr PositionedReadCalls kFakeCalls = {AskTerminal, ReadAt};

// A zone file is read whole; a terminal or a FIFO named as a zone file or
// as /etc/timezone gives no bytes and keeps its own, on either system. On
// Linux that costs no call beyond the read; on FreeBSD, whose kernel would
// read the terminal, a terminal question first.
TEST(PositionedRead, ReadsAFileAndTakesNothingOfATerminalOrAFifo) {
  const struct {
    const char* system;
    const PositionedReads& reads;
    bool kernelReadsTerminals;
    int questionsPerRead;
  } systems[] = {
      {"Linux", kLinuxPositionedReads, false, 0},
      {"FreeBSD", kFreeBsdPositionedReads, true, 1},
  };
  const struct {
    const char* what;
    int descriptor;
    long result;
  } files[] = {
      {"a zone file", kZoneFile, 15},
      {"a terminal", kTerminalFile, -ESPIPE},
      {"a FIFO", kFifoFile, -ESPIPE},
  };
  for (const auto& s : systems) {
    for (const auto& f : files) {
      FakeFiles fake{s.kernelReadsTerminals};
      Files = &fake;
      char bytes[64] = {};
      const long result = ReadFromAPosition(f.descriptor, bytes, sizeof bytes, 0, s.reads, kFakeCalls);
      const std::string what = std::string(s.system) + ", " + f.what;
      EXPECT_EQ(result, f.result) << what;
      if (f.descriptor == kZoneFile) {
        EXPECT_STREQ(bytes, "TZif2 zone data") << what;
      }
      EXPECT_EQ(fake.terminalLine, "ls\n") << what;
      EXPECT_EQ(fake.questions, s.questionsPerRead) << what;
    }
  }
  Files = nullptr;
}

}  // namespace
