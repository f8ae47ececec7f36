// Buffered text files with one pending error number for the whole run.
//
// No operation reports a failure by itself: it records an error number in
// PendingIoError, and while that number is set every file operation but
// AssignText, ProtectFile and EndWrite does nothing. The caller decides what
// a failure means: TakeIoError hands the number over, CheckIo (run_control.h)
// ends the run with the failure report.
#pragma once

#include <stdint.h>

#include "console/display_filter.h"
#include "console/platform.h"
#include "console/short_text.h"

constexpr int kTextBufferSize = 256;
// Longest file name kept whole, terminating zero included. A longer name is
// never cut: opening it fails as a name that is too long.
constexpr int kTextNameCapacity = 4096;

// The error numbers PendingIoError takes: system errors translated by their
// name, and the misuse of a record.
constexpr uint16_t kErrorFileNotFound = 2;       // ENOENT
constexpr uint16_t kErrorPathNotFound = 3;       // ENOTDIR, ENAMETOOLONG, ELOOP
constexpr uint16_t kErrorTooManyOpenFiles = 4;   // ENFILE, EMFILE; a third protected file
constexpr uint16_t kErrorAccessDenied = 5;       // EACCES, EEXIST, EROFS and every unnamed error
constexpr uint16_t kErrorInvalidDescriptor = 6;  // EBADF
constexpr uint16_t kErrorWriteFailed = 101;  // a short or failed write-out; EINTR, EIO, EAGAIN, ENOSPC, EPIPE
constexpr uint16_t kErrorNotAssigned = 102;  // opening a record that never went through AssignText
constexpr uint16_t kErrorNotOpen = 103;      // writing or closing a closed record
constexpr uint16_t kErrorNotOpenForOutput = 105;  // writing a record open for reading
constexpr uint16_t kErrorFileBusy = 162;          // ETXTBSY: a program file that is running
constexpr uint16_t kErrorNoMemory = 217;          // ENOMEM, EFAULT
constexpr uint16_t kErrorInvalidArgument = 218;   // EINVAL

enum TextMode : uint8_t {
  kTextUnassigned = 0,  // never went through AssignText
  kTextClosed,
  kTextReading,
  kTextWriting,
};

struct TextFile;
using TextAction = void (*)(TextFile& file);

// The four actions of a kind of text file; the console brings its own.
struct TextActions {
  TextAction open;
  TextAction transfer;      // writing: take the buffer's bytes out
  TextAction endStatement;  // run by EndWrite and EndLine; may be null
  TextAction close;
};

struct TextFile {
  int descriptor;  // -1 when the file has none
  TextMode mode;
  uint32_t fill;  // bytes waiting in the buffer
  const TextActions* actions;
  bool shown;             // written to a terminal: the text passes the display rule
  DisplayFilter display;  // the text's last character, while incomplete
  bool nameTooLong;
  char name[kTextNameCapacity];  // zero-terminated
  uint8_t buffer[kTextBufferSize];
};

// The run's one pending error number; 0 for none.
extern uint16_t PendingIoError;

// The actions of files named with AssignText, and of the standard texts.
extern const TextActions kPlainFileActions;
extern const TextActions kStandardTextActions;

// The file layer's calls to the system that tests put fakes in place of:
// a close that reports a failed write (network and FUSE file systems report
// one only there), a lock request the file system refuses, a path whose
// file changes between two looks, and the pauses between tries.
struct FileSystemCalls {
  int (*close)(int descriptor);                             // SysClose
  LockResult (*lock)(int descriptor, LockWait& wait);       // SysLockForWriting
  int (*pathStatus)(const char* path, FileStatus* status);  // SysPathStatus
  void (*sleep)(int milliseconds);                          // SysSleep
};
extern FileSystemCalls TextFileSystem;

// The system's own calls.
constexpr FileSystemCalls kSystemFileCalls = {SysClose, SysLockForWriting, SysPathStatus, SysSleep};

// Resets the whole record: no descriptor, closed, empty buffer, plain-file
// actions, the name. An empty name stands for the standard descriptors.
void AssignText(TextFile& file, const char* name);

// Opens the named file for reading, without waiting for a FIFO's writer or
// a device: the file is never read, only looked at. A failure leaves the
// record closed with descriptor -1 and the error pending.
void OpenForReading(TextFile& file);

// Creates the named file, or empties it if it exists, and opens it for
// writing:
//   - a regular file or a FIFO that is one of the files given to
//     ProtectFile is refused (kErrorAccessDenied, the file left as it was),
//     a FIFO without waiting for a reader;
//   - the file standard output goes to (a regular file or a FIFO, as
//     NoteStandardOutput gave it) is written through descriptor 1, as an
//     empty name writes it: nothing emptied, nothing closed;
//   - another regular file is emptied only once this process holds a write
//     lock on it and its name still names it, so runs that write one file
//     at the same time leave one whole text in it, and a file moved away
//     meanwhile keeps what it held (the name is opened and locked again,
//     after the pauses of a lock wait). Another process's lock, and the
//     name's moves, are waited for at most kLockWaitMilliseconds of pauses
//     in all, then kErrorAccessDenied, the file left as it was. Where the
//     file system takes no lock, the file is written without one;
//   - a terminal or another device is opened as it is, and text written to
//     a terminal passes the display rule (display_filter.h).
// Failure as for OpenForReading.
void CreateForWriting(TextFile& file);

constexpr int kLockWaitMilliseconds = 10000;

// Keeps the file of `status` (its device and inode), when it is a regular
// file or a FIFO, from being opened by CreateForWriting for the rest of the
// run. The table holds two files, a run's new and old segment file; a third
// is refused with kErrorTooManyOpenFiles pending (unless an error already
// is), and no file already protected is dropped.
void ProtectFile(const FileStatus& status);

// Protects the segment file open in `file`, whose status is `status` (as
// FileDateStamp took it). When that status couldn't be read, the file is
// looked at again by its name; when its identity still can't be had, every
// regular file and FIFO is kept from being opened by CreateForWriting, since
// any of them could be it.
void ProtectSegmentFile(const TextFile& file, const FileStatus& status);

// Tells CreateForWriting which file standard output is, for the rest of
// the run.
void NoteStandardOutput(const FileStatus& status);

// Writes out a writing file's buffer, closes the descriptor unless it is a
// standard one or one of the terminal the run holds its turn on
// (terminal.h), and leaves the record closed. A failure that the close of
// a writing file reports is a failed write (101).
void CloseText(TextFile& file);

// Append text / one character, led by blanks up to `width`.
void WriteText(int width, TextFile& file, const ShortText& text);
void WriteChar(int width, TextFile& file, char c);

// End a write statement without / with a line feed.
void EndWrite(TextFile& file);
void EndLine(TextFile& file);

// Gives PendingIoError and sets it to 0.
uint16_t TakeIoError();

// Clears what a run leaves behind here, for the next: the pending error, the
// protected files and standard output's file. StartRun calls it.
void ResetTextFileState();
