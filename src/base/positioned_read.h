// A read of a file from a position that takes nothing of a stream, and what
// the systems differ in for it: the rule SysReadAt follows (platform.h),
// over calls a test can fake. Inline, so that SysReadAt's calls are direct.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include "base/platform.h"

// What a system does with a read from a position of a stream.
struct PositionedReads {
  // A terminal is read as if from a position: the read takes its bytes
  // (a line typed ahead) instead of refusing with ESPIPE.
  bool terminalsReadAtAPosition;
};

// Linux refuses pread on a terminal as on any stream: a terminal is opened
// without FMODE_PREAD (drivers/tty/tty_io.c, tty_open: nonseekable_open),
// and ksys_pread64 (fs/read_write.c) answers ESPIPE for such a file.
inline constexpr PositionedReads kLinuxPositionedReads = {false};

// FreeBSD reads a terminal through devfs as if from a position
// (sys/kern/sys_generic.c, kern_preadv: devfs_ops_f has DFLAG_SEEKABLE;
// the terminal takes no notice of the offset).
inline constexpr PositionedReads kFreeBsdPositionedReads = {true};

// The calls the rule makes: the terminal question (SysAskTerminal), and one
// pread from `offset`, made again on EINTR: the count, or -errno.
struct PositionedReadCalls {
  TerminalAnswer (*askTerminal)(int descriptor);
  long (*readAt)(int descriptor, void* bytes, size_t count, int64_t offset);
};

// Reads up to `count` bytes of `descriptor` from `offset` with `calls` on a
// system that does `system`: the count, or -errno. A terminal is never read
// (-ESPIPE), and where the system would read one, it is asked about first;
// elsewhere the read alone refuses it, at no extra call.
inline long ReadFromAPosition(int descriptor, void* bytes, size_t count, int64_t offset,
                              const PositionedReads& system, const PositionedReadCalls& calls) {
  if (system.terminalsReadAtAPosition && calls.askTerminal(descriptor) == kTerminal) return -ESPIPE;
  return calls.readAt(descriptor, bytes, count, offset);
}
