// The run's turn on its terminal through a fake terminal: the lock is
// waited for within its bound, and time spent stopped doesn't count.
#include "console/terminal_turn.h"

#include <gtest/gtest.h>

#include "fake_terminal.h"

namespace {

TEST(TerminalTurn, IsWaitedForWithinItsBoundWhateverTheHolderDoes) {
  const struct {
    const char* what;
    int64_t lockFreeAt;  // -1: held for ever
    bool locksRefused;
    int64_t stoppedInPause;  // the first pause is stopped this long
    TurnResult result;
    int64_t endsAt;
  } cases[] = {
      {"a free terminal: the turn at once", 0, false, 0, kTurnTaken, 1000},
      {"held for 50 ms: the turn after a few pauses", 1050, false, 0, kTurnTaken, 1063},  // 1 2 4 8 16 32
      {"held past the bound: no turn after 2 s of pauses", -1, false, 0, kTurnNotTaken, 3000},
      {"a system that takes no lock: no turns to take", -1, true, 0, kNoTurns, 1000},
      {"stopped for 5 s while it waits: the stop doesn't count, the turn comes", 7500, false, 5000,
       kTurnTaken, 7503},
  };
  for (const auto& c : cases) {
    FakeTerminalInPlace fake;
    fake->lockFreeAt = c.lockFreeAt;
    fake->locksRefused = c.locksRefused;
    fake->stoppedInPause = c.stoppedInPause;
    EXPECT_EQ(TakeTerminalTurn(2000), c.result) << c.what;
    EXPECT_EQ(fake->clock, c.endsAt) << c.what;
  }
}

}  // namespace
