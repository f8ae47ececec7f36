// The system services the programs use, but for the terminal's own
// (terminal.h): thin wrappers, one per need. Every call that can fail
// returns a negative system error number (-errno) instead of setting a
// global, so callers translate failures where they happen. The same source
// builds on Linux and FreeBSD: only POSIX services are used.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every file is opened with O_NOCTTY: a run that leads a session without a
// controlling terminal never takes a terminal named as one of its files.

// open(2) for reading, without waiting: a FIFO or a device opens at once,
// whoever is at its other end, and a read of it never waits either (a FIFO
// without writer reads as empty). A descriptor, or -errno.
int SysOpenForReading(const char* path);

// open(2) for writing, creating a missing file with mode 0666 less the
// umask; an existing file keeps its content. A descriptor, or -errno.
int SysOpenForWriting(const char* path);

// One read(2) / write(2) call, made again while the system answers EINTR;
// the byte count, or -errno.
long SysRead(int descriptor, void* bytes, size_t count);
long SysWrite(int descriptor, const void* bytes, size_t count);

// close(2), not made again on EINTR (the descriptor is gone either way);
// 0, or -errno: some file systems report a failed write only here.
int SysClose(int descriptor);

// What the programs need of an open file's status.
enum FileKind : uint8_t {
  kOtherFile,  // a directory, a block device, a socket; or not known
  kRegularFile,
  kFifo,
  kCharacterDevice,  // a terminal, /dev/null, /dev/full, ...
};

struct FileStatus {
  int64_t modified;  // last modification, whole seconds since 1970-01-01 UTC
  uint64_t device;   // device and inode together name the file, whatever
  uint64_t inode;    // path or link it was opened by
  FileKind kind;
};

// fstat(2) on an open descriptor; 0, or -errno.
int SysFileStatus(int descriptor, FileStatus* status);

// stat(2) by path, following symbolic links; 0, or -errno.
int SysPathStatus(const char* path, FileStatus* status);

// open(2) for writing as SysOpenForWriting, but without waiting: a FIFO
// without a reader fails at once with -ENXIO. The descriptor is then made
// to wait as usual for its writes.
int SysOpenForWritingWithoutWaiting(const char* path);

// What a request for a lock came to.
enum LockResult : uint8_t {
  kLockTaken,
  kLockHeld,     // another process still held a lock when the wait ran out
  kLockRefused,  // the system takes no lock on this file (ENOLCK, EOPNOTSUPP, EINVAL, EBADF, ...)
};

// The bound of a wait for a lock, over as many requests as it takes: the
// clock starts when a request first finds the file held (or, through
// SysLockWaitOver, when the caller first has to try again).
struct LockWait {
  int milliseconds;
  int64_t deadline;  // monotonic milliseconds; -1 until the clock has started
};

// A wait of `milliseconds` whose clock hasn't started.
constexpr LockWait NewLockWait(int milliseconds) { return LockWait{milliseconds, -1}; }

// Takes a write lock on the whole file (fcntl record lock). The system
// drops it when the process ends or closes any descriptor of the file.
// While another process holds one, tries again after pauses of 1 to 32 ms
// until `wait` runs out.
LockResult SysLockForWriting(int descriptor, LockWait& wait);

// Starts the clock of `wait` if it hasn't started; true when it ran out.
bool SysLockWaitOver(LockWait& wait);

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
// number, and console text can never land in one. Closed descriptors are
// found under any limit on open files, however low.
void SysOpenClosedStandardDescriptors();

// Holds off SIGPIPE and SIGXFSZ for the rest of the process: a write to a
// pipe without reader or past the file size limit then fails with EPIPE or
// EFBIG instead of ending the process.
void SysHoldOffWriteSignals();

// Waits at most `milliseconds` for `descriptor` to become readable (one
// select): 1 when it is, 0 when the time ran out or a signal came first,
// -errno when it can't be waited for. 0 milliseconds only looks.
int SysWaitReadable(int descriptor, int milliseconds);

// Ends the process at once with `status`; nothing is flushed or destroyed.
[[noreturn]] void SysExit(int status);
