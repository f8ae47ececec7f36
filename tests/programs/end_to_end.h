// The set-up every end-to-end test shares. Each test gets a temporary root
// holding the working directory of its runs and a zone directory that TZDIR
// points at, with a zone of fixed offset +05:30 under the name that
// /etc/timezone gives (TZ is set to another zone, which must not count), and
// the segment files NEW.SEG and OLD.SEG with known modification times.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "harness/program_runner.h"
#include "harness/terminal_player.h"
#include "programs/program_texts.h"

// The zone placed for the runs: UTC+05:30 all year.
constexpr int32_t kZoneOffset = 19800;
// NEW.SEG is stamped 05-Mar-24 07:08:08, OLD.SEG 20-Jan-24 18:30:00.
constexpr int64_t kNewTime = 1709602689;  // 2024-03-05 01:38:09 UTC
constexpr int64_t kOldTime = 1705755600;  // 2024-01-20 13:00:00 UTC
extern const char kNewStamp[];
extern const char kOldStamp[];

// The stamp of `utc` shown `offset` seconds east of UTC, seconds in the
// two-second steps of the packed layout.
std::string StampAt(int64_t utc, int32_t offset);

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stamps depend on the zone placed under the name /etc/timezone gives.
  bool ZoneReady() const { return !zoneName_.empty(); }

  // A segment file in the working directory, last modified at `mtime`.
  void Segment(const std::string& name, int64_t mtime);
  // Sets the modification time of an entry in the working directory.
  void SetModified(const std::string& name, int64_t mtime) const;
  std::string Work(const std::string& name) const { return work_ + "/" + name; }

  // Every entry under the working directory with its kind, size, mode, time
  // and content: two snapshots are equal when the run changed nothing there.
  std::map<std::string, std::string> Snapshot() const;

  ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments) const {
    return RunProgram(program, arguments, setup_);
  }
  TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                            const TerminalScript& script) const {
    return ::RunOnTerminal(program, arguments, setup_, script);
  }

  std::string root_, work_, zoneName_;
  RunSetup setup_;
};

// Tests whose point is a bound the programs keep, each spending seconds in
// the programs' own waits (suites WaitTest and ReplyWaitTest, label
// "wait"). They run side by side with the other tests: a run measures its
// waits on the clock, so a loaded machine doesn't lengthen them, and each
// upper bound leaves a second or more over the waits it guards (3 s for
// two runs' reply waits of 1 s, 12 s for the lock's 10 s), which held with
// six busy processes more than the suite on two cores. CI runs them only
// against the builds whose waits can differ (the dev programs, and the
// musl ones that ship), not against every build.
using WaitTest = EndToEndTest;

// The same set-up for each of the four programs in turn.
class EachProgramTest : public EndToEndTest, public testing::WithParamInterface<Deliverable> {
 protected:
  using EndToEndTest::Run;
  ProgramRun Run(const std::vector<std::string>& arguments) const {
    return Run(GetParam().program, arguments);
  }
};

// Test names such as VORLANT_LNX.
std::string DeliverableName(const testing::TestParamInfo<Deliverable>& info);

#define INSTANTIATE_FOR_EACH_PROGRAM(Suite) \
  INSTANTIATE_TEST_SUITE_P(Deliverables, Suite, testing::ValuesIn(kDeliverables), DeliverableName)

// Write locks this process holds on files until Release: the runs find
// them held, as they would find another run's.
class HeldLocks {
 public:
  HeldLocks() = default;
  ~HeldLocks() { Release(); }
  HeldLocks(const HeldLocks&) = delete;
  HeldLocks& operator=(const HeldLocks&) = delete;
  // Creates or empties the file at `path` and locks it whole.
  void Hold(const std::string& path);
  void Release();

 private:
  std::vector<int> descriptors_;
};

#define REQUIRE_ZONE() \
  if (!ZoneReady()) GTEST_SKIP() << "/etc/timezone names no zone that TZDIR can stand in for"
