// Which signals end a process by default, on each system's own numbering.
#include "console/ending_signals.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every number from below 1 to past the highest, for both systems' tables,
// against the numbers their documents give, written out here: a table that
// loses or gains a signal, or a rule that reads the host's numbers for
// FreeBSD's, fails.
TEST(EndingSignals, AreThoseWhoseDefaultActionEndsAProcessButTheRunsOwn) {
  const struct {
    const char* system;
    const SystemSignals& table;
    int highest;
    std::set<int> spared;  // up to `highest`, those that don't end a process by default or get no handler
  } systems[] = {
      // signal(7), x86: SIGKILL 9, SIGPIPE 13, SIGCHLD 17, SIGCONT 18, SIGSTOP 19,
      // SIGTSTP 20, SIGTTIN 21, SIGTTOU 22, SIGURG 23, SIGXFSZ 25, SIGWINCH 28;
      // SIGIO 29 ends a process. 32 and 33: glibc's and musl's own. 34 to 64:
      // real-time signals.
      {"Linux", kLinuxSignals, 64, {9, 13, 17, 18, 19, 20, 21, 22, 23, 25, 28, 32, 33}},
      // sys/sys/signal.h and sigaction(2): SIGKILL 9, SIGPIPE 13, SIGURG 16,
      // SIGSTOP 17, SIGTSTP 18, SIGCONT 19, SIGCHLD 20, SIGTTIN 21, SIGTTOU 22,
      // SIGIO 23, SIGXFSZ 25, SIGWINCH 28, SIGINFO 29; SIGTHR 32, the thread
      // library's. 33 to 64 and 127 to 128 have no name, 65 to 126 are the
      // real-time range: all end a process.
      {"FreeBSD", kFreeBsdSignals, 128, {9, 13, 16, 17, 18, 19, 20, 21, 22, 23, 25, 28, 29, 32}},
  };
  for (const auto& s : systems) {
    EXPECT_EQ(s.table.highest, s.highest) << s.system;
    for (int signal = -1; signal <= s.highest + 2; ++signal) {
      const bool ends = signal >= 1 && signal <= s.highest && s.spared.count(signal) == 0;
      EXPECT_EQ(EndsTheProcessByDefault(signal, s.table), ends) << s.system << " signal " << signal;
    }
  }
}

}  // namespace
