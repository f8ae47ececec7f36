// The system services the programs use, in one place. Every call that can
// fail returns a negative system error number (-errno) instead of setting a
// global, so callers translate failures where they happen. The same source
// builds on Linux and FreeBSD: only POSIX services are used, and cfmakeraw.
#pragma once

#include <stddef.h>
#include <stdint.h>

// open(2) for reading only; a descriptor, or -errno.
int SysOpenForReading(const char* path);

// open(2) for reading only, without waiting: a FIFO or a device opens at
// once, whoever is at its other end. For files that are never read.
int SysOpenWithoutWaiting(const char* path);

// open(2) for writing, creating a missing file with mode 0666 less the
// umask; an existing file keeps its content. A descriptor, or -errno.
int SysOpenForWriting(const char* path);

// One read(2) / write(2) call, made again while the system answers EINTR;
// the byte count, or -errno.
long SysRead(int descriptor, void* bytes, size_t count);
long SysWrite(int descriptor, const void* bytes, size_t count);

// close(2); its result is of no use to the callers.
void SysClose(int descriptor);

// What the programs need of an open file's status.
struct FileStatus {
  int64_t modified;  // last modification, whole seconds since 1970-01-01 UTC
  uint64_t device;   // device and inode together name the file, whatever
  uint64_t inode;    // path or link it was opened by
  bool regular;      // a regular file: not a directory, FIFO, terminal or device
};

// fstat(2) on an open descriptor; 0, or -errno.
int SysFileStatus(int descriptor, FileStatus* status);

// Takes a write lock on the whole file (fcntl record lock), waiting while
// another process holds one; it lasts until the descriptor is closed.
// 0, or -errno.
int SysLockForWriting(int descriptor);

// Cuts the file to length 0 (ftruncate); 0, or -errno.
int SysEmptyFile(int descriptor);

// True when a status query by path (following symbolic links) succeeds.
bool SysPathExists(const char* path);

// The system clock in whole seconds since 1970-01-01 UTC.
int64_t SysClockSeconds();

// A clock that only moves forward, in milliseconds, for time-outs.
int64_t SysMonotonicMilliseconds();

// The value of an environment variable, or nullptr when it is unset.
const char* SysEnvironment(const char* name);

// Gives each of descriptors 0, 1 and 2 that is closed a file that takes no
// text: /dev/null, or where there is none (a bare chroot) the root directory
// opened for reading. So no file of the run can get a standard descriptor
// number, and console text can never land in one.
void SysOpenClosedStandardDescriptors();

// Holds off SIGPIPE and SIGXFSZ for the rest of the process: a write to a
// pipe without reader or past the file size limit then fails with EPIPE or
// EFBIG instead of ending the process.
void SysHoldOffWriteSignals();

// Terminal settings, held as plain bytes so that callers need no system
// header; large enough for the terminal-attributes record of either system.
struct TerminalSettings {
  alignas(16) unsigned char bytes[256];
};

// tcgetattr(3): false when `descriptor` is not a terminal (or is closed).
bool SysGetTerminal(int descriptor, TerminalSettings* settings);

// The raw-mode flag set (cfmakeraw: no echo, no line editing, no input
// translation, no output processing, 8-bit characters), with the signal
// characters kept, so that Ctrl-C, Ctrl-\ and Ctrl-Z still work.
void SysMakeRaw(TerminalSettings* settings);

// Sets `raw` on the terminal `descriptor` (TCSANOW) and, until
// SysLeaveRawMode, puts `saved` back at every end: a signal that ends the
// process by default restores `saved` and then ends it by that signal; a
// stop signal restores `saved` before the stop and sets `raw` again when the
// process goes on in the foreground. Signals that were ignored stay ignored.
void SysEnterRawMode(int descriptor, const TerminalSettings& saved, const TerminalSettings& raw);

// Puts the saved settings back (TCSANOW) and the signals' default actions.
void SysLeaveRawMode();

// The window size request (TIOCGWINSZ); false when it fails.
bool SysWindowSize(int descriptor, int* columns, int* rows);

// True when descriptors `a` and `b` are the same character device; for a
// terminal on `b`, that is the same terminal.
bool SysSameTerminal(int a, int b);

// False when the process runs in the background of the terminal
// `descriptor`: its process group is not the terminal's foreground group.
// A terminal that is not the process's controlling terminal counts as
// the foreground.
bool SysInForeground(int descriptor);

// Waits at most `milliseconds` for `descriptor` to become readable (select,
// resumed with the time left after EINTR); true when it did. 0 only looks.
bool SysWaitReadable(int descriptor, int milliseconds);

// Ends the process at once with `status`; nothing is flushed or destroyed.
[[noreturn]] void SysExit(int status);
