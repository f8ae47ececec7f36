// Buffered text files with one pending error number for the whole run.
//
// No operation reports a failure by itself: it records an error number in
// PendingIoError, and while that number is set every file operation but
// AssignText and EndWrite does nothing. The caller decides what a failure
// means: TakeIoError hands the number over, CheckIo (run_control.h) ends
// the run with the failure report. The outfile's open, with the rules that
// keep other files whole, is outfile.h's.
#pragma once

#include <stdint.h>

#include "base/platform.h"
#include "base/short_text.h"

constexpr int kTextBufferSize = 256;
// Longest file name kept whole, terminating zero included. A longer name is
// never cut: opening it fails as a name that is too long.
constexpr int kTextNameCapacity = 4096;

// The error numbers PendingIoError takes: system errors translated by their
// name, and the misuse of a record.
constexpr uint16_t kErrorFileNotFound = 2;       // ENOENT
constexpr uint16_t kErrorPathNotFound = 3;       // ENOTDIR, ENAMETOOLONG, ELOOP
constexpr uint16_t kErrorTooManyOpenFiles = 4;   // ENFILE, EMFILE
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

// How a kind of text file writes: plain files, the standard texts, the
// console (console.h) and text for a terminal (console/terminal_text.h)
// each bring their own.
struct TextActions {
  TextAction transfer;      // take the buffer's bytes out
  TextAction endStatement;  // run by EndWrite and EndLine; may be null
  TextAction finish;        // run by CloseText after the last transfer; may be null
};

struct TextFile {
  int descriptor;  // -1 when the file has none
  TextMode mode;
  uint32_t fill;  // bytes waiting in the buffer
  const TextActions* actions;
  FileStatus status;  // read once, at the open; kind kUnknownFile when it couldn't be
  bool nameTooLong;
  char name[kTextNameCapacity];  // zero-terminated
  uint8_t buffer[kTextBufferSize];
};

// The run's one pending error number; 0 for none.
extern uint16_t PendingIoError;

// The actions of files named with AssignText, and of the standard texts.
extern const TextActions kPlainFileActions;
extern const TextActions kStandardTextActions;

// Resets the whole record: no descriptor, closed, empty buffer, plain-file
// actions, the name. An empty name stands for the standard descriptors.
void AssignText(TextFile& file, const char* name);

// Opens the named file for reading, without waiting for a FIFO's writer or
// a device (the file is never read, only looked at), and reads its status.
// The empty name is descriptor 0. A failure leaves the record closed with
// descriptor -1 and the error pending.
void OpenForReading(TextFile& file);

// What every open does first: nothing while an error is pending, 102 for a
// record never assigned, a close of a record still open; then the record
// is empty and in `mode`. False when the open must go no further.
bool BeginOpen(TextFile& file, TextMode mode);

// Ends an open that failed: the record closed, descriptor -1, and
// `errorNumber` pending.
void FailOpen(TextFile& file, uint16_t errorNumber);

// The error number for a failed open with system error `systemError`.
uint16_t OpenErrorNumber(int systemError);

// One write call of `count` bytes to the file's descriptor, for the
// transfer actions; a failed or short one leaves 101 pending.
void WriteBytes(const TextFile& file, const uint8_t* bytes, size_t count);

// Writes out a writing file's buffer, closes the descriptor unless it must
// stay open (run_files.h: a standard descriptor, or one of the terminal the
// run holds its turn through), and leaves the record closed. A failure that
// the close of a writing file reports is a failed write (101).
void CloseText(TextFile& file);

// Append text / one character, led by blanks up to `width`.
void WriteText(int width, TextFile& file, const ShortText& text);
void WriteChar(int width, TextFile& file, char c);

// End a write statement without / with a line feed.
void EndWrite(TextFile& file);
void EndLine(TextFile& file);

// Gives PendingIoError and sets it to 0.
uint16_t TakeIoError();
