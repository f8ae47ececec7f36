// The system services the programs use, in one place. Every call that can
// fail returns a negative system error number (-errno) instead of setting a
// global, so callers translate failures where they happen. The same source
// builds on Linux and FreeBSD: only POSIX services are used.
#pragma once

#include <stddef.h>
#include <stdint.h>

// open(2) for reading only; a descriptor, or -errno.
int SysOpenForReading(const char* path);

// open(2) for writing, creating a missing file with mode 0666 less the
// umask and emptying an existing one; a descriptor, or -errno.
int SysCreateForWriting(const char* path);

// One read(2) / write(2) call, made again while the system answers EINTR;
// the byte count, or -errno.
long SysRead(int descriptor, void* bytes, size_t count);
long SysWrite(int descriptor, const void* bytes, size_t count);

// close(2); its result is of no use to the callers.
void SysClose(int descriptor);

// The last-modification time of an open file in whole seconds since
// 1970-01-01 UTC; false when the status query fails.
bool SysModificationTime(int descriptor, int64_t* seconds);

// True when a status query by path (following symbolic links) succeeds.
bool SysPathExists(const char* path);

// The system clock in whole seconds since 1970-01-01 UTC.
int64_t SysClockSeconds();

// The value of an environment variable, or nullptr when it is unset.
const char* SysEnvironment(const char* name);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file of the run can be given a standard descriptor number.
void SysOpenClosedStandardDescriptors();

// Terminal settings, held as plain bytes so that callers need no system
// header; large enough for the terminal-attributes record of either system.
struct TerminalSettings {
  alignas(16) unsigned char bytes[256];
};

// tcgetattr(3): false when `descriptor` is not a terminal (or is closed).
bool SysGetTerminal(int descriptor, TerminalSettings* settings);

// tcsetattr(3) with TCSANOW; its result is of no use to the callers.
void SysSetTerminal(int descriptor, const TerminalSettings& settings);

// The raw-mode flag set (cfmakeraw): no echo, no line editing, no signal
// characters, no input translation, no output processing, 8-bit characters.
void SysMakeRaw(TerminalSettings* settings);

// The window size request (TIOCGWINSZ); false when it fails.
bool SysWindowSize(int descriptor, int* columns, int* rows);

// True when `descriptor` is a terminal.
bool SysIsTerminal(int descriptor);

// Waits at most `milliseconds` for `descriptor` to become readable (select,
// resumed with the time left after EINTR); true when it did.
bool SysWaitReadable(int descriptor, int milliseconds);

// Ends the process at once with `status`; nothing is flushed or destroyed.
[[noreturn]] void SysExit(int status);
