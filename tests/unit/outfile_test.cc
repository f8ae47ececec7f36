// The outfile's rules, at the file layer's seam to the system where the
// file systems that break them can't be had for real.
#include "base/outfile.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/run_files.h"
#include "support/test_util.h"
#include "unit/file_layer_test.h"

namespace {

using OutfileTest = FileLayerTest;

TEST_F(OutfileTest, CreateEmptiesAnExistingFileAndKeepsItsMode) {
  WriteFixtureFile(Path("old.txt"), std::string(1000, 'x'));
  chmod(Path("old.txt").c_str(), 0604);
  AssignText(file_, Path("old.txt").c_str());
  CreateForWriting(file_);
  WriteText(0, file_, TextOf("new"));
  EndLine(file_);
  CloseText(file_);
  EXPECT_EQ(ReadFile(Path("old.txt")), "new\n");
  struct stat status;
  ASSERT_EQ(stat(Path("old.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0604u);
}

TEST_F(OutfileTest, NewFileGetsModeLessUmask) {
  const mode_t saved = umask(027);
  AssignText(file_, Path("new.txt").c_str());
  CreateForWriting(file_);
  CloseText(file_);
  umask(saved);
  struct stat status;
  ASSERT_EQ(stat(Path("new.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Both segment files of a run are kept from being the outfile, the file
// left as it was; another file is not.
TEST_F(OutfileTest, BothSegmentFilesAreRefused) {
  NoteSegmentFile(FileWith("NEW.SEG", "new points"));
  NoteSegmentFile(FileWith("OLD.SEG", "old points"));
  WriteFixtureFile(Path("out.txt"), "previous\n");
  AssignText(file_, Path("out.txt").c_str());
  CreateForWriting(file_);
  EXPECT_EQ(TakeIoError(), 0);
  CloseText(file_);
  for (const char* name : {"NEW.SEG", "OLD.SEG"}) {
    AssignText(file_, Path(name).c_str());
    CreateForWriting(file_);
    EXPECT_EQ(TakeIoError(), kErrorAccessDenied) << name;
  }
  EXPECT_EQ(ReadFile(Path("NEW.SEG")), "new points");
  EXPECT_EQ(ReadFile(Path("OLD.SEG")), "old points");
}

int MovedAway = 0;  // how often the fake below moved the file
std::string MovedPath;

LockResult Refused(int /*descriptor*/, LockWait& /*wait*/) { return kLockRefused; }
LockResult Held(int /*descriptor*/, LockWait& /*wait*/) { return kLockHeld; }
// Taken, but only after another process moved the file away and put a
// fresh one in its place, the first time.
LockResult TakenAfterAMove(int /*descriptor*/, LockWait& /*wait*/) {
  if (MovedAway++ == 0) {
    rename(MovedPath.c_str(), (MovedPath + ".old").c_str());
    WriteFixtureFile(MovedPath, "fresh\n");
  }
  return kLockTaken;
}

TEST_F(OutfileTest, LockTheFileSystemRefusesIsDoneWithout) {
  const struct {
    const char* what;
    LockResult (*lock)(int, LockWait&);
    uint16_t error;
    std::string left;
  } cases[] = {
      {"refused: written without the lock", Refused, 0, "notice\n"},
      {"held past the bound: left as it was", Held, kErrorAccessDenied, "previous\n"},
  };
  for (const auto& c : cases) {
    System.lock = c.lock;
    WriteFixtureFile(Path("out.txt"), "previous\n");
    AssignText(file_, Path("out.txt").c_str());
    CreateForWriting(file_);
    EXPECT_EQ(TakeIoError(), c.error) << c.what;
    WriteText(0, file_, TextOf("notice"));
    EndLine(file_);
    CloseText(file_);
    TakeIoError();
    EXPECT_EQ(ReadFile(Path("out.txt")), c.left) << c.what;
  }
}

// The name names another file once the lock is held: it is opened and
// locked again, and the file moved away keeps what it held.
TEST_F(OutfileTest, OutfileMovedAwayWhileLockedIsOpenedAgain) {
  MovedAway = 0;
  MovedPath = Path("out.txt");
  System.lock = TakenAfterAMove;
  WriteFixtureFile(MovedPath, "previous\n");
  AssignText(file_, MovedPath.c_str());
  CreateForWriting(file_);
  ASSERT_EQ(TakeIoError(), 0);
  WriteText(0, file_, TextOf("notice"));
  EndLine(file_);
  CloseText(file_);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(MovedAway, 2);
  EXPECT_EQ(ReadFile(MovedPath), "notice\n");
  EXPECT_EQ(ReadFile(MovedPath + ".old"), "previous\n");
}

// A file system whose inode numbers change between two looks: the name
// never names the file just locked. The outfile is opened again after the
// pauses a lock wait takes, 1 ms doubling up to 32 ms, until the bound's
// 10 s of them are spent; then it is refused and left as it was. No busy
// loop: one open and one lock per pause.
std::vector<int> Pauses;
int Locks = 0;
int RecordPause(int milliseconds) {
  Pauses.push_back(milliseconds);
  return milliseconds;
}
LockResult CountedLock(int /*descriptor*/, LockWait& /*wait*/) {
  ++Locks;
  return kLockTaken;
}
int AnotherFileEachLook(const char* path, FileStatus* status) {
  static uint64_t look = 0;
  const int result = SysPathStatus(path, status);
  status->inode += ++look;
  return result;
}

TEST_F(OutfileTest, OutfileWhoseNameNeverHoldsStillIsOpenedAgainAfterPauses) {
  Pauses.clear();
  Locks = 0;
  System.lock = CountedLock;
  System.pathStatus = AnotherFileEachLook;
  System.sleep = RecordPause;
  WriteFixtureFile(Path("out.txt"), "previous\n");
  AssignText(file_, Path("out.txt").c_str());
  CreateForWriting(file_);
  EXPECT_EQ(TakeIoError(), kErrorAccessDenied);
  EXPECT_EQ(ReadFile(Path("out.txt")), "previous\n");
  ASSERT_GE(Pauses.size(), 7u);
  EXPECT_EQ(std::vector<int>(Pauses.begin(), Pauses.begin() + 7), std::vector<int>({1, 2, 4, 8, 16, 32, 32}));
  int waited = 0;
  for (const int pause : Pauses) waited += pause;
  EXPECT_EQ(waited, kLockWaitMilliseconds);
  EXPECT_EQ(Locks, static_cast<int>(Pauses.size()) + 1);
}

// A segment file whose status couldn't be read at its open still protects
// itself: it is looked at again by its name. Where
// that fails too, its identity can't be had, and no regular file or FIFO
// is risked as the outfile; a device still is one.
int NoStatus(const char* /*path*/, FileStatus* /*status*/) { return -EIO; }

TEST_F(OutfileTest, SegmentFileWithoutAStatusIsProtectedAllTheSame) {
  WriteFixtureFile(Path("NEW.SEG"), "points");
  ASSERT_EQ(link(Path("NEW.SEG").c_str(), Path("alias.txt").c_str()), 0);
  const struct {
    const char* what;
    bool nameLooksToo;
    std::string outfile;
    uint16_t error;
  } cases[] = {
      {"looked at by its name: its other name", true, Path("alias.txt"), kErrorAccessDenied},
      {"looked at by its name: another file", true, Path("out.txt"), 0},
      {"no identity: its other name", false, Path("alias.txt"), kErrorAccessDenied},
      {"no identity: another file", false, Path("out.txt"), kErrorAccessDenied},
      {"no identity: a device", false, "/dev/null", 0},
  };
  for (const auto& c : cases) {
    ResetRunFiles();
    System.pathStatus = c.nameLooksToo ? SysPathStatus : NoStatus;
    AssignText(file_, Path("NEW.SEG").c_str());
    OpenForReading(file_);
    file_.status.kind = kUnknownFile;  // as when its open couldn't read it
    ProtectSegmentFile(file_);
    CloseText(file_);
    ASSERT_EQ(TakeIoError(), 0) << c.what;
    AssignText(file_, c.outfile.c_str());
    CreateForWriting(file_);
    EXPECT_EQ(TakeIoError(), c.error) << c.what;
    if (file_.mode == kTextWriting) CloseText(file_);
    EXPECT_EQ(ReadFile(Path("NEW.SEG")), "points") << c.what;
  }
}

// The file standard output goes to is written through descriptor 1, as
// the empty name writes it: neither emptied nor closed.
TEST_F(OutfileTest, StandardOutputsFileIsWrittenThroughDescriptorOne) {
  const FileStatus console = FileWith("console.txt", "console text\n");
  NoteStandardOutput(console, kNotTerminal);
  AssignText(file_, Path("console.txt").c_str());
  CreateForWriting(file_);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(file_.descriptor, 1);
  EXPECT_EQ(ReadFile(Path("console.txt")), "console text\n");
  // A segment file of the run is refused first.
  NoteSegmentFile(console);
  CreateForWriting(file_);
  EXPECT_EQ(TakeIoError(), kErrorAccessDenied);
}

// Where standard output's status can't be read, any regular file or FIFO
// may be its file: it is refused and left as it was, unless standard output
// is a terminal. A terminal or /dev/null as the outfile is no such file.
TEST_F(OutfileTest, UnknownStandardOutputKeepsRegularFilesAndFifosFromBeingTheOutfile) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);  // the FIFO's open waits for none
  ASSERT_GE(reader, 0);
  FileStatus unknown = {};
  unknown.kind = kUnknownFile;
  const struct {
    const char* what;
    TerminalAnswer standardOutput;
    std::string outfile;
    uint16_t error;
  } cases[] = {
      {"a regular file, standard output no terminal", kNotTerminal, Path("out.txt"), kErrorAccessDenied},
      {"a FIFO, standard output no terminal", kNotTerminal, Path("fifo"), kErrorAccessDenied},
      {"a regular file, standard output's terminal question failed too", kUnreadableTerminal, Path("out.txt"),
       kErrorAccessDenied},
      {"a regular file, standard output a terminal", kTerminal, Path("out.txt"), 0},
      {"/dev/null, standard output no terminal", kNotTerminal, "/dev/null", 0},
  };
  for (const auto& c : cases) {
    WriteFixtureFile(Path("out.txt"), "previous\n");
    ResetRunFiles();
    NoteStandardOutput(unknown, c.standardOutput);
    AssignText(file_, c.outfile.c_str());
    CreateForWriting(file_);
    EXPECT_EQ(TakeIoError(), c.error) << c.what;
    if (file_.mode == kTextWriting) CloseText(file_);
    EXPECT_EQ(ReadFile(Path("out.txt")), c.error == 0 && c.outfile == Path("out.txt") ? "" : "previous\n")
        << c.what;
  }
  close(reader);
}

}  // namespace
