#include "base/text_file.h"

#include <errno.h>
#include <string.h>

#include "base/platform.h"
#include "base/run_files.h"

uint16_t PendingIoError = 0;

namespace {

void WriteOut(TextFile& file);

}  // namespace

const TextActions kPlainFileActions = {WriteOut, nullptr, nullptr};
const TextActions kStandardTextActions = {WriteOut, WriteOut, nullptr};

namespace {

bool IsOpen(const TextFile& file) { return file.mode == kTextReading || file.mode == kTextWriting; }

// Closes the descriptor unless it must stay open. A file system that
// reports a failed write only when the file is closed (network and FUSE
// file systems) reports it here.
void CloseDescriptor(TextFile& file) {
  const int result =
      file.descriptor >= 0 && !MustStayOpen(file.descriptor, file.status) ? System.close(file.descriptor) : 0;
  file.descriptor = -1;
  if (result < 0 && result != -EINTR && file.mode == kTextWriting && PendingIoError == 0) {
    PendingIoError = kErrorWriteFailed;
  }
}

// Sets the error for writing to a file that is not open for writing.
bool ReadyForWriting(const TextFile& file) {
  if (file.mode == kTextWriting) return true;
  PendingIoError = file.mode == kTextReading ? kErrorNotOpenForOutput : kErrorNotOpen;
  return false;
}

// Fills the buffer and hands it to the transfer action as often as needed.
// A buffer filled exactly stays full: its write-out comes with the next byte.
// Once a transfer fails the rest of the statement is dropped, so a file never
// gets bytes that come after a lost piece.
void PutBytes(TextFile& file, const char* bytes, size_t count) {
  while (count > kTextBufferSize - file.fill) {
    const size_t room = kTextBufferSize - file.fill;
    memcpy(file.buffer + file.fill, bytes, room);
    file.fill = kTextBufferSize;
    bytes += room;
    count -= room;
    file.actions->transfer(file);
    if (PendingIoError != 0) return;
  }
  memcpy(file.buffer + file.fill, bytes, count);
  file.fill += static_cast<uint32_t>(count);
}

void PutBlanks(TextFile& file, int count) {
  static const char kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (count > 0 && PendingIoError == 0) {
    const int piece = count < 32 ? count : 32;
    PutBytes(file, kBlanks, static_cast<size_t>(piece));
    count -= piece;
  }
}

// The standard write-out: one write call with every waiting byte; a failed
// or short write leaves 101 pending. The buffer is emptied in every case.
void WriteOut(TextFile& file) {
  const uint32_t waiting = file.fill;
  file.fill = 0;
  // While an error is pending every file operation is idle: the bytes go.
  if (waiting == 0 || PendingIoError != 0) return;
  WriteBytes(file, file.buffer, waiting);
}

}  // namespace

uint16_t OpenErrorNumber(int systemError) {
  switch (systemError) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case ENFILE:
    case EMFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EEXIST:
    case EROFS:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidDescriptor;
    case EINTR:
    case EIO:
    case EAGAIN:
    case ENOSPC:
    case EPIPE:
      return kErrorWriteFailed;
    case ETXTBSY:
      return kErrorFileBusy;
    case ENOMEM:
    case EFAULT:
      return kErrorNoMemory;
    case EINVAL:
      return kErrorInvalidArgument;
    default:
      // Every other refusal (a directory opened for writing, EPERM, ENXIO,
      // EFBIG, EOVERFLOW, ...) is an access the system denied: the open
      // fails visibly instead of seeming to succeed without a descriptor.
      return kErrorAccessDenied;
  }
}

bool BeginOpen(TextFile& file, TextMode mode) {
  if (PendingIoError != 0) return false;
  if (file.mode == kTextUnassigned) {
    PendingIoError = kErrorNotAssigned;
    return false;
  }
  if (IsOpen(file)) {
    CloseText(file);
    if (PendingIoError != 0) return false;
  }
  file.mode = mode;
  file.fill = 0;
  file.descriptor = -1;
  file.status.kind = kUnknownFile;
  return true;
}

void FailOpen(TextFile& file, uint16_t errorNumber) {
  file.mode = kTextClosed;
  file.descriptor = -1;
  PendingIoError = errorNumber;
}

void WriteBytes(const TextFile& file, const uint8_t* bytes, size_t count) {
  if (count > 0 && System.write(file.descriptor, bytes, count) != static_cast<long>(count)) {
    PendingIoError = kErrorWriteFailed;
  }
}

void AssignText(TextFile& file, const char* name) {
  const size_t length = strlen(name);
  file.descriptor = -1;
  file.mode = kTextClosed;
  file.fill = 0;
  file.actions = &kPlainFileActions;
  file.status.kind = kUnknownFile;
  file.nameTooLong = length >= kTextNameCapacity;
  const size_t kept = file.nameTooLong ? 0 : length;
  memcpy(file.name, name, kept);
  file.name[kept] = '\0';
}

// The status is read here once, for whoever asks later: the date stamp,
// the protection of segment files, the close.
void OpenForReading(TextFile& file) {
  if (!BeginOpen(file, kTextReading)) return;
  if (file.nameTooLong) {
    FailOpen(file, OpenErrorNumber(ENAMETOOLONG));
    return;
  }
  const int descriptor = file.name[0] == '\0' ? 0 : System.openForReading(file.name);
  if (descriptor < 0) {
    FailOpen(file, OpenErrorNumber(-descriptor));
    return;
  }
  file.descriptor = descriptor;
  if (System.fileStatus(descriptor, &file.status) != 0) file.status.kind = kUnknownFile;
}

void CloseText(TextFile& file) {
  if (PendingIoError != 0) return;
  if (!IsOpen(file)) {
    PendingIoError = kErrorNotOpen;
    return;
  }
  if (file.mode == kTextWriting) {
    file.actions->transfer(file);
    if (file.actions->finish != nullptr) file.actions->finish(file);
  }
  CloseDescriptor(file);
  file.mode = kTextClosed;
  file.fill = 0;
}

void WriteText(int width, TextFile& file, const ShortText& text) {
  if (PendingIoError != 0 || !ReadyForWriting(file)) return;
  PutBlanks(file, width - text.length);
  if (PendingIoError == 0) PutBytes(file, text.chars, text.length);
}

void WriteChar(int width, TextFile& file, char c) {
  if (PendingIoError != 0 || !ReadyForWriting(file)) return;
  PutBlanks(file, width - 1);
  // Unlike text, a single character never fills the buffer's last byte: at
  // 255 waiting bytes they go out first. So VORLANT's comma after a line of
  // 255 characters leaves in a write of its own, the line before it (the
  // write calls of the outfile are 255 and 2 bytes, not 256 and 1).
  if (PendingIoError == 0 && file.fill >= kTextBufferSize - 1) file.actions->transfer(file);
  if (PendingIoError == 0) file.buffer[file.fill++] = static_cast<uint8_t>(c);
}

void EndWrite(TextFile& file) {
  if (file.actions != nullptr && file.actions->endStatement != nullptr) {
    file.actions->endStatement(file);
  }
}

void EndLine(TextFile& file) {
  if (PendingIoError != 0 || !ReadyForWriting(file)) return;
  PutBytes(file, "\n", 1);
  if (PendingIoError == 0) EndWrite(file);
}

uint16_t TakeIoError() {
  const uint16_t number = PendingIoError;
  PendingIoError = 0;
  return number;
}
