// The pure parts of the platform layer: how a lock wait counts its pauses.
#include "base/platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pauses of 1 ms doubling up to 32 ms, the last cut to what is left; each
// counts as the time it took, at least 1 ms and at most twice its length,
// so that a stop during a pause doesn't count and the wait still ends.
TEST(LockWait, CountsEachPauseAsItTookWithinLimits) {
  const struct {
    const char* what;
    int slept;  // what every pause takes; -1: as long as asked
    size_t pauses;
    int waited;
  } cases[] = {
      {"pauses as long as asked", -1, 8, 100},                  // 1 2 4 8 16 32 32 5
      {"pauses cut short by signals count 1 ms", 0, 100, 100},  // 100 of them
      {"pauses stopped for long count twice", 10000, 6, 126},   // 2 4 8 16 32 64
  };
  static std::vector<int> pauses;
  static int slept;
  const auto sleep = [](int milliseconds) {
    pauses.push_back(milliseconds);
    return slept < 0 ? milliseconds : slept;
  };
  for (const auto& c : cases) {
    LockWait wait = NewLockWait(100);
    pauses.clear();
    slept = c.slept;
    while (PauseWithin(wait, sleep)) {
    }
    EXPECT_EQ(pauses.size(), c.pauses) << c.what;
    EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 6), std::vector<int>({1, 2, 4, 8, 16, 32}))
        << c.what;
    EXPECT_EQ(wait.waited, c.waited) << c.what;
  }
}

}  // namespace
