/*
 * Checks how text records move from assigned to open to closed, and when buffered bytes reach the
 * system. Text gathers in a 256-byte buffer that goes out when more arrives than fits, or at the
 * close. Failures land in PendingIoError, and while a number is pending there the operations do
 * nothing. TakeIoError hands the number over and clears it, so a test has to take one error before
 * it can provoke the next. Some tests count write calls, others use real files, /dev/full or a
 * replaced close.
 */
#include "base/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/outfile.h"
#include "base/run_files.h"
#include "support/test_util.h"
#include "unit/file_layer_test.h"

namespace {

using TextFileTest = FileLayerTest;

// WriteCalls reports only the writes since it was last asked. 200 + 200 + 1 bytes make 401: one
// write of 256 leaves 145. The 255 that follow make 400, so another 256 go out and 144 wait for
// the close.
TEST_F(WriteCallTest, OneWritePerFullBufferAndOneAtClose) {
  WriteText(0, file_, TextOf(std::string(200, 'a').c_str()));
  WriteText(0, file_, TextOf(std::string(200, 'b').c_str()));
  EndLine(file_);
  EXPECT_EQ(WriteCalls(), std::vector<size_t>({256}));
  WriteText(0, file_, TextOf(std::string(255, 'c').c_str()));
  EXPECT_EQ(WriteCalls(), std::vector<size_t>({256}));
  CloseText(file_);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(WriteCalls(), std::vector<size_t>({144}));
}

// 255 bytes and the line end make exactly 256. A full buffer alone triggers no write; only another
// byte or the close does.
TEST_F(WriteCallTest, ExactlyFullBufferWaitsForTheNextByte) {
  WriteText(0, file_, TextOf(std::string(255, 'a').c_str()));
  EndLine(file_);
  EndWrite(file_);  // a plain file writes nothing at the end of a statement
  EXPECT_TRUE(WriteCalls().empty());
  CloseText(file_);
  EXPECT_EQ(WriteCalls(), std::vector<size_t>({256}));
}

// Unlike text or a line end, a character isn't put into the last free byte: with 255 waiting,
// those go out first. The comma and the line end then make the final write of 2.
TEST_F(WriteCallTest, CharacterAfter255BytesSendsThemFirst) {
  WriteText(0, file_, TextOf(std::string(255, 'a').c_str()));
  WriteChar(0, file_, ',');
  EndLine(file_);
  CloseText(file_);
  EXPECT_EQ(WriteCalls(), std::vector<size_t>({255, 2}));
}

// The lines are 104, 135, 166, 197 and 228 bytes long, 830 in all, so buffer boundaries fall
// inside the text. Widths pad on the left: 3 puts two spaces before the comma, 12 puts eight
// before the four letters.
TEST_F(TextFileTest, LongTextArrivesWholeAndInOrder) {
  AssignText(file_, Path("out.txt").c_str());
  CreateForWriting(file_);
  std::string expected;
  for (int line = 0; line < 5; ++line) {
    const std::string text(static_cast<size_t>(100 + line * 31), static_cast<char>('a' + line));
    WriteText(0, file_, TextOf(text.c_str()));
    WriteChar(3, file_, ',');
    EndLine(file_);
    expected += text + "  ,\n";
  }
  WriteText(12, file_, TextOf("wide"));
  EndWrite(file_);
  CloseText(file_);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(ReadFile(Path("out.txt")), expected + "        wide");
}

TEST_F(TextFileTest, FailedOpenLeavesTheRecordClosedAndTheNumberPending) {
  WriteFixtureFile(Path("plain"), "x");
  NoteSegmentFile(FileWith("protected", "points"));
  mkdir(Path("directory").c_str(), 0755);
  // A link that names itself, so resolving it fails with ELOOP.
  symlink("loop", Path("loop").c_str());
  struct Case {
    std::string name;
    bool forWriting;
    uint16_t error;
  };
  const Case cases[] = {
      {Path("missing"), false, kErrorFileNotFound},
      {Path("missing/out.txt"), true, kErrorFileNotFound},
      {Path("plain/out.txt"), true, kErrorPathNotFound},                      // ENOTDIR
      {Path(std::string(300, 'n')), true, kErrorPathNotFound},                // ENAMETOOLONG
      {Path("loop"), false, kErrorPathNotFound},                              // ELOOP
      {Path("directory"), true, kErrorAccessDenied},                          // a directory can't be written
      {Path("protected"), true, kErrorAccessDenied},                          // a segment file of the run
      {"/" + std::string(kTextNameCapacity, 'p'), true, kErrorPathNotFound},  // never cut, never opened
  };
  for (const Case& c : cases) {
    AssignText(file_, c.name.c_str());
    if (c.forWriting) {
      CreateForWriting(file_);
    } else {
      OpenForReading(file_);
    }
    EXPECT_EQ(file_.mode, kTextClosed) << c.name;
    EXPECT_EQ(file_.descriptor, -1) << c.name;
    // Taking the error also clears it; left pending, it would keep the next case's open from
    // running at all.
    EXPECT_EQ(TakeIoError(), c.error) << c.name;
    EXPECT_EQ(PendingIoError, 0);
  }
  // The refusal has to come before the file is opened for creation, since truncating it would
  // already have lost the contents.
  EXPECT_EQ(ReadFile(Path("protected")), "points");
}

// The system lets a directory be opened read-only, and the open passes that on as success.
// MisuseSetsItsErrorNumber relies on this for a record in reading mode.
TEST_F(TextFileTest, DirectoryOpensForReading) {
  AssignText(file_, directory_.c_str());
  OpenForReading(file_);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(file_.mode, kTextReading);
  CloseText(file_);
  EXPECT_EQ(TakeIoError(), 0);
}

// An all-zero record differs from an assigned one only at the open: closing either gives
// kErrorNotOpen.
TEST_F(TextFileTest, MisuseSetsItsErrorNumber) {
  TextFile never = {};
  TextFile closed = {};
  AssignText(closed, Path("x").c_str());
  TextFile reading = {};
  AssignText(reading, directory_.c_str());
  OpenForReading(reading);
  ASSERT_EQ(TakeIoError(), 0);
  using Operation = void (*)(TextFile&);
  const Operation open = OpenForReading, close = CloseText, endLine = EndLine;
  const Operation writeText = [](TextFile& file) { WriteText(0, file, TextOf("x")); };
  const Operation writeChar = [](TextFile& file) { WriteChar(0, file, 'x'); };
  const struct {
    const char* what;
    // A reference, so cases share records, and each misuse must leave the record's state as it was
    // for the cases after it.
    TextFile& file;
    Operation operation;
    uint16_t error;
  } cases[] = {
      {"open, never assigned", never, open, kErrorNotAssigned},
      {"close, never assigned", never, close, kErrorNotOpen},
      {"close, closed", closed, close, kErrorNotOpen},
      {"write text, closed", closed, writeText, kErrorNotOpen},
      {"write a character, closed", closed, writeChar, kErrorNotOpen},
      {"end a line, closed", closed, endLine, kErrorNotOpen},
      {"write text, open for reading", reading, writeText, kErrorNotOpenForOutput},
      {"write a character, open for reading", reading, writeChar, kErrorNotOpenForOutput},
      {"end a line, open for reading", reading, endLine, kErrorNotOpenForOutput},
  };
  for (const auto& c : cases) {
    c.operation(c.file);
    EXPECT_EQ(TakeIoError(), c.error) << c.what;
  }
  CloseText(reading);
  EXPECT_EQ(TakeIoError(), 0);
}

// A pending number blocks the open before it touches the disk, so no file appears. Set later, it
// also blocks writes and even the close.
TEST_F(TextFileTest, PendingErrorKeepsEveryOperationIdle) {
  AssignText(file_, Path("out.txt").c_str());
  PendingIoError = kErrorFileNotFound;
  CreateForWriting(file_);
  EXPECT_EQ(file_.mode, kTextClosed);
  EXPECT_NE(access(Path("out.txt").c_str(), F_OK), 0);
  PendingIoError = 0;
  CreateForWriting(file_);
  PendingIoError = 7;
  WriteText(0, file_, TextOf("lost"));
  WriteChar(0, file_, '!');
  EndLine(file_);
  CloseText(file_);
  // The close was skipped as well, so the record is still open and needs the second CloseText once
  // the error has been taken.
  EXPECT_EQ(file_.mode, kTextWriting);
  EXPECT_EQ(file_.fill, 0u);
  EXPECT_EQ(TakeIoError(), 7);
  CloseText(file_);
  EXPECT_EQ(ReadFile(Path("out.txt")), "");
}

// On Linux, /dev/full opens normally but fails every write with ENOSPC. The error therefore shows
// only when the buffer is written out, here at the close, which must still release the descriptor
// and empty the buffer.
TEST_F(TextFileTest, FailedWriteOutGives101AndClosesTheRecord) {
  AssignText(file_, "/dev/full");
  CreateForWriting(file_);
  ASSERT_EQ(TakeIoError(), 0);
  WriteText(0, file_, TextOf("notice"));
  EndLine(file_);
  EXPECT_EQ(PendingIoError, 0);  // still waiting in the buffer
  CloseText(file_);
  EXPECT_EQ(TakeIoError(), kErrorWriteFailed);
  EXPECT_EQ(file_.mode, kTextClosed);
  EXPECT_EQ(file_.descriptor, -1);
  EXPECT_EQ(file_.fill, 0u);
}

// One b fills the buffer to 256 and the next forces the write, which fails. The remaining b's are
// dropped rather than buffered, hence a fill of 0.
TEST_F(TextFileTest, FailedWriteOutDropsTheRestOfTheStatement) {
  AssignText(file_, "/dev/full");
  CreateForWriting(file_);
  WriteText(0, file_, TextOf(std::string(255, 'a').c_str()));
  WriteText(0, file_, TextOf(std::string(255, 'b').c_str()));
  EXPECT_EQ(PendingIoError, kErrorWriteFailed);
  EXPECT_EQ(file_.fill, 0u);
  EXPECT_EQ(TakeIoError(), kErrorWriteFailed);
}

TEST_F(TextFileTest, EmptyNameMeansTheStandardDescriptors) {
  AssignText(file_, "");
  OpenForReading(file_);
  EXPECT_EQ(file_.descriptor, 0);
  CloseText(file_);
  AssignText(file_, "");
  CreateForWriting(file_);
  EXPECT_EQ(file_.descriptor, 1);
  CloseText(file_);
  EXPECT_EQ(TakeIoError(), 0);
  // F_GETFD gives -1 for a closed descriptor. Closing the record must not close the process's own
  // standard output, which the test runner still prints to.
  EXPECT_NE(fcntl(1, F_GETFD), -1);  // left open
}

// Fakes at the file layer's seam to the system: a file system that
// reports a failed write only at the close, and one that takes no locks.
int CloseError = 0;
// Really closes the descriptor, so none leak over the rounds, then reports failure as a negative
// errno value, the form this seam expects.
int CloseReportingError(int descriptor) {
  close(descriptor);
  return -CloseError;
}

// The write itself succeeds here and only the close fails, as can happen where a file system
// delays storing data. Whatever the errno value, the caller gets the same write error and a closed
// record.
TEST_F(TextFileTest, FailureThatOnlyTheCloseReportsIsAFailedWrite) {
  System.close = CloseReportingError;
  for (const int error : {EIO, ENOSPC, EDQUOT}) {
    CloseError = error;
    AssignText(file_, Path("out.txt").c_str());
    CreateForWriting(file_);
    WriteText(0, file_, TextOf("notice"));
    EndLine(file_);
    CloseText(file_);
    EXPECT_EQ(TakeIoError(), kErrorWriteFailed) << strerror(error);
    EXPECT_EQ(file_.mode, kTextClosed);
    // A file that was only read has nothing to lose.
    AssignText(file_, Path("out.txt").c_str());
    // The replaced close still reports failure for this descriptor, so the result depends on
    // CloseText ignoring it for a record opened for reading.
    OpenForReading(file_);
    CloseText(file_);
    EXPECT_EQ(TakeIoError(), 0) << strerror(error);
  }
}

}  // namespace
