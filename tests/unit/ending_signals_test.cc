// Which signals end a process by default, on each system's numbering.
#include "console/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// SIGKILL, SIGPIPE and SIGXFSZ would end a process by default too, yet must give false: the first
// can't be caught and the other two are held blocked.
TEST(EndingSignals, AreThoseWhoseDefaultActionEndsAProcessButTheRunsOwn) {
  // The highest signal number, whether SIGIO ends a process, and the number of the information
  // signal, 0 where there is none. The highest number itself still counts: 64 ends a process here
  // and 65 doesn't.
  const SystemSignals linux = {64, true, 0};
  const SystemSignals freebsd = {128, false, 29};  // SIGINFO is 29 there
  const struct {
    const char* what;
    // Named signals take the host's numbers; those without a portable name, such as 40 or 33, are
    // written as numbers.
    int signal;
    const SystemSignals& system;
    bool ends;
  } cases[] = {
      {"SIGHUP", SIGHUP, linux, true},
      {"SIGINT", SIGINT, linux, true},
      {"SIGTERM", SIGTERM, linux, true},
      {"SIGSEGV", SIGSEGV, linux, true},
      {"SIGUSR1", SIGUSR1, linux, true},
      {"SIGIO on Linux", SIGIO, linux, true},
      {"SIGIO where it is ignored by default", SIGIO, freebsd, false},
      {"the information signal", 29, freebsd, false},
      {"a real-time signal", 40, linux, true},
      {"the highest signal", 64, linux, true},
      {"past the highest signal", 65, linux, false},
      {"FreeBSD's unnamed 33", 33, freebsd, true},
      {"FreeBSD's 127", 127, freebsd, true},
      {"FreeBSD's 128", 128, freebsd, true},
      {"SIGKILL, which can't be caught", SIGKILL, linux, false},
      {"SIGPIPE, held blocked", SIGPIPE, linux, false},
      {"SIGXFSZ, held blocked", SIGXFSZ, linux, false},
      {"SIGTSTP, a stop", SIGTSTP, linux, false},
      {"SIGSTOP", SIGSTOP, linux, false},
      {"SIGCONT", SIGCONT, linux, false},
      {"SIGCHLD, ignored by default", SIGCHLD, linux, false},
      {"SIGWINCH, ignored by default", SIGWINCH, linux, false},
      {"SIGURG, ignored by default", SIGURG, linux, false},
      {"no signal", 0, linux, false},
  };
  for (const auto& c : cases) EXPECT_EQ(EndsTheProcessByDefault(c.signal, c.system), c.ends) << c.what;
}

}  // namespace
