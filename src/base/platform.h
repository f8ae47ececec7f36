// The system services the programs use, but for the console's terminal
// (console/terminal_calls.h): thin wrappers, one per need. Every call that can fail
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

// One write(2) call, made again while the system answers EINTR; the byte
// count, or -errno.
long SysWrite(int descriptor, const void* bytes, size_t count);

// One pread(2) call from `offset`, made again on EINTR; the byte count, or
// -errno. A FIFO, a socket or a terminal is never read from a position
// (-ESPIPE): none of their bytes is taken.
long SysReadAt(int descriptor, void* bytes, size_t count, int64_t offset);

// close(2), not made again on EINTR (the descriptor is gone either way);
// 0, or -errno: some file systems report a failed write only here.
int SysClose(int descriptor);

// What the programs need of an open file's status.
enum FileKind : uint8_t {
  kUnknownFile,  // the status couldn't be read
  kOtherFile,    // a directory, a block device, a socket
  kRegularFile,
  kFifo,
  kCharacterDevice,  // a terminal, /dev/null, /dev/full, ...
};

struct FileStatus {
  int64_t modified;       // last modification, whole seconds since 1970-01-01 UTC
  uint64_t device;        // device and inode together name the file, whatever
  uint64_t inode;         // path or link it was opened by
  uint64_t deviceNumber;  // a device file: the device it stands for
  FileKind kind;
};

// True when `a` and `b` are the same file, by device and inode.
constexpr bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

// fstat(2) on an open descriptor, made again on EINTR; 0, or -errno.
int SysFileStatus(int descriptor, FileStatus* status);

// stat(2) by path, following symbolic links, made again on EINTR; 0, or
// -errno.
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

// The bound of a wait for a lock, over as many tries as it takes. The wait
// counts the pauses it takes between tries, each as the time it took but
// never more than twice its length: time the process spends stopped
// (Ctrl-Z, SIGSTOP) is not waiting, and a run continued later goes on
// waiting for what is left.
struct LockWait {
  int milliseconds;  // the bound
  int waited;        // pauses counted so far
  int nextPause;     // 1 ms at first, doubling up to 32 ms
};

// A wait of `milliseconds` that hasn't paused yet.
constexpr LockWait NewLockWait(int milliseconds) { return LockWait{milliseconds, 0, 1}; }

// Takes the next pause of `wait` with `sleep` (SysSleep, or a test's
// stand-in) and counts it; false, without a pause, once the bound is
// reached. Pauses are 1 ms at first, twice as long each time up to 32 ms,
// the last cut to what is left. Each counts as the time `sleep` says it
// took, but at least 1 ms (no storm of signals makes the wait endless) and
// at most twice its length (a stop meanwhile doesn't count).
bool PauseWithin(LockWait& wait, int (*sleep)(int milliseconds));

// Sleeps for `milliseconds`, or less when a signal handler runs first; the
// milliseconds it took on the monotonic clock, a stop included.
int SysSleep(int milliseconds);

// One try at a write lock on the whole file (fcntl record lock), without
// waiting: kLockHeld while another process holds one (or a signal
// interrupted the try). The system drops the lock when the process ends or
// closes any descriptor of the file.
LockResult SysTryLockForWriting(int descriptor);

// Tries `tryLock` on `descriptor` again after the pauses of `wait`, taken
// with `sleep`, while another process holds the lock, until `wait` is over.
LockResult LockWithin(int descriptor, LockWait& wait, LockResult (*tryLock)(int descriptor),
                      int (*sleep)(int milliseconds));

// SysTryLockForWriting within `wait`, with SysSleep's pauses.
LockResult SysLockForWriting(int descriptor, LockWait& wait);

// What the terminal question (tcgetattr) says of a descriptor.
enum TerminalAnswer : uint8_t {
  kNotTerminal,  // the system says so (ENOTTY), or the descriptor isn't open
  kTerminal,
  // The question failed otherwise (EIO, ...): it may well be a terminal,
  // so text for it passes the display rule, but its settings can't be had.
  kUnreadableTerminal,
};

// Asks the terminal question of `descriptor`, again while a signal
// interrupts it.
TerminalAnswer SysAskTerminal(int descriptor);

// True unless `descriptor` is known not to be a terminal: text written to
// it passes the display rule.
bool SysIsTerminal(int descriptor);

// True when descriptors `a` and `b` are the same terminal: the same
// character device, or both the process's controlling terminal (one of
// them opened as /dev/tty).
bool SysSameTerminal(int a, int b);

// Cuts the file to length 0 (ftruncate); 0, or -errno.
int SysEmptyFile(int descriptor);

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
// select): 1 when it is, 0 when the time ran out, -errno when the wait
// failed (-EINTR: a signal handler ran first). 0 milliseconds only looks.
int SysWaitReadable(int descriptor, int milliseconds);

// True when input is waiting on `descriptor` now, or when that can't be
// looked at; a signal that comes meanwhile doesn't spoil the look.
bool SysInputWaiting(int descriptor);

// Ends the process at once with `status`; nothing is flushed or destroyed.
[[noreturn]] void SysExit(int status);

// The services above that decide something or touch a file, as the code
// above the platform files reaches them: through one table, so that a test
// can put a fake under any rule. The terminal's own calls have a table of
// their own (console/terminal_calls.h). The run's start and end (the closed
// standard descriptors, the write signals held off, the exit) decide
// nothing and are called directly.
struct SystemCalls {
  int (*openForReading)(const char* path);                         // SysOpenForReading
  int (*openForWriting)(const char* path);                         // SysOpenForWriting
  int (*openForWritingWithoutWaiting)(const char* path);           // SysOpenForWritingWithoutWaiting
  long (*write)(int descriptor, const void* bytes, size_t count);  // SysWrite
  long (*readAt)(int descriptor, void* bytes, size_t count, int64_t offset);  // SysReadAt
  int (*close)(int descriptor);                                               // SysClose
  int (*fileStatus)(int descriptor, FileStatus* status);                      // SysFileStatus
  int (*pathStatus)(const char* path, FileStatus* status);                    // SysPathStatus
  int (*emptyFile)(int descriptor);                                           // SysEmptyFile
  LockResult (*lock)(int descriptor, LockWait& wait);                         // SysLockForWriting
  int (*sleep)(int milliseconds);                                             // SysSleep
  const char* (*environment)(const char* name);                               // SysEnvironment
  int64_t (*clockSeconds)();                                                  // SysClockSeconds
};

// The calls the code makes; the system's own unless a test put a fake in.
extern SystemCalls System;
extern const SystemCalls kSystemCalls;
