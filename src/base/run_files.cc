/*
 * Remembers which files a run must not harm, its segment files and standard output's file, and
 * recognizes them by device and inode, whatever name they are opened by. The Note functions fill
 * one shared record and the queries read it, so an answer covers only what was noted before.
 * ResetRunFiles forgets everything, so it has to come ahead of the notes.
 */
#include "base/run_files.h"

namespace {

constexpr int kSegmentFiles = 2;  // the new and the old one

struct RunFiles {
  FileStatus segmentFiles[kSegmentFiles];
  int segmentFileCount;
  bool segmentFileUnknown;    // its identity couldn't be had
  FileStatus standardOutput;  // kind kUnknownFile until noted
  bool standardOutputShown;
  bool standardOutputUnknown;  // its status couldn't be read, and it is no terminal
  bool turnHeld;               // through standardOutput's file
  bool (*rawModeHeld)();       // null until the console notes it
};

RunFiles Files;

// Devices, directories and unread statuses fail here, so /dev/null is never taken for a segment
// file, even while one is unknown.
bool Comparable(const FileStatus& status) { return status.kind == kRegularFile || status.kind == kFifo; }

}  // namespace

void ResetRunFiles() { Files = RunFiles{}; }

void NoteSegmentFile(const FileStatus& status) {
  if (Files.segmentFileCount < kSegmentFiles) Files.segmentFiles[Files.segmentFileCount++] = status;
}

void NoteUnknownSegmentFile() { Files.segmentFileUnknown = true; }

void NoteStandardOutput(const FileStatus& status, TerminalAnswer answer) {
  Files.standardOutput = status;
  Files.standardOutputShown = answer != kNotTerminal;
  // With kUnreadableTerminal and no status both flags are set: text passes the display rule, and
  // any regular file or FIFO may be standard output's.
  Files.standardOutputUnknown = status.kind == kUnknownFile && answer != kTerminal;
}

void NoteRawModeHeld(bool (*held)()) { Files.rawModeHeld = held; }

void NoteTurnHeld() { Files.turnHeld = true; }

bool IsSegmentFile(const FileStatus& status) {
  if (!Comparable(status)) return false;
  if (Files.segmentFileUnknown) return true;
  for (int i = 0; i < Files.segmentFileCount; ++i) {
    if (SameFile(Files.segmentFiles[i], status)) return true;
  }
  return false;
}

bool SegmentFileMayBeFifo() {
  if (Files.segmentFileUnknown) return true;
  for (int i = 0; i < Files.segmentFileCount; ++i) {
    if (Files.segmentFiles[i].kind == kFifo) return true;
  }
  return false;
}

bool IsStandardOutputFile(const FileStatus& status) {
  return Comparable(status) && Files.standardOutput.kind == status.kind &&
         SameFile(Files.standardOutput, status);
}

bool MayBeStandardOutputFile(const FileStatus& status) {
  return Files.standardOutputUnknown && Comparable(status);
}

bool IsRawTerminal(int descriptor) {
  if (Files.rawModeHeld == nullptr || !Files.rawModeHeld()) return false;
  return descriptor == 1 || SysSameTerminal(descriptor, 1);
}

bool StandardOutputShown() { return Files.standardOutputShown; }

bool MustStayOpen(int descriptor, const FileStatus& status) {
  if (descriptor >= 0 && descriptor <= 2) return true;
  // Closing any descriptor of a file drops the process's record locks on it, so during the turn
  // whatever is or may be standard output's file stays open.
  if (!Files.turnHeld) return false;
  if (status.kind == kUnknownFile || Files.standardOutput.kind == kUnknownFile) return true;
  return SameFile(status, Files.standardOutput);
}
