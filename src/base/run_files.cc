#include "base/run_files.h"

namespace {

constexpr int kSegmentFiles = 2;  // the new and the old one

struct RunFiles {
  FileStatus segmentFiles[kSegmentFiles];
  int segmentFileCount;
  bool segmentFileUnknown;     // its identity couldn't be had
  FileStatus standardOutput;   // kind kUnknownFile until noted
  bool standardOutputUnknown;  // its status couldn't be read, and it is no terminal
  bool turnHeld;               // through standardOutput's file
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
  Files.standardOutputUnknown = status.kind == kUnknownFile && answer != kTerminal;
}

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

bool MustStayOpen(int descriptor, const FileStatus& status) {
  if (descriptor >= 0 && descriptor <= 2) return true;
  // Closing any descriptor of a file drops the process's record locks on it, so during the turn
  // whatever is or may be standard output's file stays open.
  if (!Files.turnHeld) return false;
  if (status.kind == kUnknownFile || Files.standardOutput.kind == kUnknownFile) return true;
  return SameFile(status, Files.standardOutput);
}
