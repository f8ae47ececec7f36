// The signals whose default action ends a process, on each system: while
// raw mode is set, each of them gets a handler that puts the terminal back
// first (raw_mode.h).
#pragma once

#include "console/terminal_systems.h"

// True when `signal`, a number from 1 to `system.highest` of `system`'s
// numbering (terminal_systems.h), ends a process by default and can be
// handled: every number but those that stop, go on or are ignored by
// default, SIGKILL, which can't be caught, SIGPIPE and SIGXFSZ, which the
// run holds blocked (platform.h, SysHoldOffWriteSignals), and those the C
// library keeps for itself. A number the system has no name for ends a
// process by default too: a real-time signal, or on FreeBSD one of 33 to
// 64, 127 and 128.
bool EndsTheProcessByDefault(int signal, const SystemSignals& system);
