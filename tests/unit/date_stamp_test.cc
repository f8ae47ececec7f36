/*
 * Checks how a moment in time becomes the local date and time that a stamp shows. A real file is
 * given a modification time, opened through the text-file calls and its stamp compared; the
 * conversion is also called directly, with extreme times and offsets and against the C library.
 * Two globals steer the results: ZoneOffset, which a scope object sets and restores, and
 * PendingIoError, which has to be 0 before a file is opened.
 */
#include "core/date_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/zone_offset.h"
#include "support/test_util.h"

namespace {

// Sets the global offset, in seconds, and puts the old one back when the scope ends, also when a
// failed ASSERT leaves the test early. It has to be a named variable: a temporary would restore
// the offset at the end of its own statement.
class ZoneOffsetScope {
 public:
  explicit ZoneOffsetScope(int32_t offset) : saved_(ZoneOffset) { ZoneOffset = offset; }
  ~ZoneOffsetScope() { ZoneOffset = saved_; }

 private:
  int32_t saved_;
};

// The stamp of a real file whose modification time is `mtime`.
std::string StampOfFileDated(int64_t mtime) {
  const std::string directory = MakeTempDirectory();
  const std::string path = directory + "/SEGMENT.SEG";
  WriteFixtureFile(path, "points");
  // The first entry is the access time, the second the modification time.
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  TextFile file = {};
  AssignText(file, path.c_str());
  OpenForReading(file);
  EXPECT_EQ(TakeIoError(), 0);
  const std::string stamp = Str(FileDateStamp(file));
  struct stat expected;
  EXPECT_EQ(stat(path.c_str(), &expected), 0);
  EXPECT_EQ(file.status.inode, expected.st_ino);  // names the file, for the outfile check
  EXPECT_EQ(file.status.modified, mtime);
  CloseText(file);
  RemoveTree(directory);
  return stamp;
}

// Stamps are taken of files opened as in a run, which starts with no error
// pending.
class FileDateStampTest : public testing::Test {
 protected:
  void SetUp() override { PendingIoError = 0; }
};

struct StampCase {
  int64_t utc;
  int32_t zoneOffset;
  const char* stamp;
};

TEST_F(FileDateStampTest, ShowsLocalTimeInTwoSecondSteps) {
  // Local time is UTC plus the offset: 23:00 on 31 December with 3600 is midnight on 1 January.
  // Seconds go down to an even number, so 59 shows as 58. The year shows its last two digits only,
  // so 2108 reads 08 and 1969 reads 69.
  const StampCase cases[] = {
      {Utc(2024, 3, 5, 7, 8, 9), 0, "05-Mar-24 07:08:08"},  // odd second goes down
      {Utc(2024, 3, 5, 7, 8, 59), 0, "05-Mar-24 07:08:58"},
      {Utc(2024, 3, 5, 7, 8, 1), 0, "05-Mar-24 07:08:00"},
      {Utc(2024, 1, 20, 18, 30, 0), 0, "20-Jan-24 18:30:00"},
      {Utc(2024, 2, 29, 0, 0, 0), 0, "29-Feb-24 00:00:00"},       // February is "Feb"
      {Utc(2023, 12, 31, 23, 0, 0), 3600, "01-Jan-24 00:00:00"},  // offset crosses the year
      {Utc(2024, 7, 1, 0, 30, 0), -3600, "30-Jun-24 23:30:00"},
      {Utc(1980, 1, 1, 0, 0, 0), 0, "01-Jan-80 00:00:00"},
      {Utc(1999, 12, 31, 23, 59, 59), 0, "31-Dec-99 23:59:58"},
      {Utc(2000, 1, 1, 0, 0, 0), 0, "01-Jan-00 00:00:00"},
      {Utc(2009, 9, 9, 9, 9, 9), 0, "09-Sep-09 09:09:08"},
      {Utc(1975, 6, 15, 12, 0, 0), 0, "15-Jun-75 12:00:00"},  // real year before 1980
      {Utc(1970, 1, 1, 0, 0, 0), 0, "01-Jan-70 00:00:00"},
      {Utc(2040, 5, 6, 7, 8, 10), 0, "06-May-40 07:08:10"},    // past 2038
      {Utc(2108, 2, 1, 0, 0, 0), 0, "01-Feb-08 00:00:00"},     // past the packed range
      {Utc(1969, 12, 31, 23, 0, 0), 0, "31-Dec-69 23:00:00"},  // before 1970
  };
  for (const StampCase& c : cases) {
    ZoneOffsetScope zone(c.zoneOffset);
    EXPECT_EQ(StampOfFileDated(c.utc), c.stamp) << "utc " << c.utc << " offset " << c.zoneOffset;
  }
}

TEST_F(FileDateStampTest, UnreadableTimeGivesTheZeroStamp) {
  TextFile file = {};
  // Fills the other status fields with nonsense before the kind is set, so the stamp can't be
  // drawn from them.
  memset(&file.status, 0xFF, sizeof file.status);
  file.status.kind = kUnknownFile;
  // The backslashes keep two question marks and the hyphen from being read as a trigraph.
  EXPECT_EQ(Str(FileDateStamp(file)), "00-?\?\?-80 00:00:00");
}

TEST(LocalDateTime, HoldsExtremeTimesInsideYearsOneTo9999) {
  // 14 hours back, so that adding it to INT64_MIN would overflow unless the time is limited first.
  ZoneOffsetScope zone(-50400);
  const DateTimeParts early = LocalDateTime(INT64_MIN);
  EXPECT_EQ(early.Year, 1);
  EXPECT_EQ(early.Month, 1);
  EXPECT_EQ(early.Day, 1);
  const DateTimeParts late = LocalDateTime(INT64_MAX);
  EXPECT_EQ(late.Year, 9999);
  EXPECT_EQ(late.Month, 12);
  EXPECT_EQ(late.Day, 31);
  // A limit on UTC alone would leave the hour 14 earlier; 23 shows that the local time is what is
  // held.
  EXPECT_EQ(late.Hour, 23);
}

// A zone file can hold any 32-bit offset; the date stays a real one.
TEST(LocalDateTime, AnyZoneOffsetGivesARealDate) {
  // Beside the extremes, the offsets are one second short of 25 hours back and of 26 hours ahead.
  for (int32_t offset : {INT32_MIN, -89999, 0, 93599, INT32_MAX}) {
    ZoneOffsetScope zone(offset);
    for (int64_t time : {INT64_MIN, int64_t{-1}, int64_t{0}, int64_t{1767225600}, INT64_MAX}) {
      const DateTimeParts parts = LocalDateTime(time);
      EXPECT_TRUE(parts.Year >= 1 && parts.Year <= 9999) << offset << " " << time;
      EXPECT_TRUE(parts.Month >= 1 && parts.Month <= 12 && parts.Day >= 1 && parts.Day <= 31);
      EXPECT_TRUE(parts.Hour <= 23 && parts.Min <= 59 && parts.Sec <= 59);
    }
  }
}

TEST(LocalDateTime, MatchesTheCalendarOverFourCenturies) {
  ZoneOffsetScope zone(0);
  // Every 37th day from 1900 to 2300 against the C library's conversion.
  for (int64_t t = Utc(1900, 1, 1, 0, 0, 0); t < Utc(2300, 1, 1, 0, 0, 0); t += 37 * 86400 + 3671) {
    const time_t asTime = static_cast<time_t>(t);
    struct tm expected;
    gmtime_r(&asTime, &expected);
    const DateTimeParts parts = LocalDateTime(t);
    ASSERT_EQ(parts.Year, expected.tm_year + 1900) << t;
    ASSERT_EQ(parts.Month, expected.tm_mon + 1) << t;
    ASSERT_EQ(parts.Day, expected.tm_mday) << t;
    ASSERT_EQ(parts.Hour, expected.tm_hour) << t;
    ASSERT_EQ(parts.Min, expected.tm_min) << t;
    ASSERT_EQ(parts.Sec, expected.tm_sec) << t;
  }
}

TEST(NumberTexts, DecimalWithoutPadding) {
  EXPECT_EQ(Str(NumberText(0)), "0");
  EXPECT_EQ(Str(NumberText(2024)), "2024");
  EXPECT_EQ(Str(NumberText(-17)), "-17");
  // INT32_MIN has no positive counterpart in 32 bits, so simply negating it would not do.
  EXPECT_EQ(Str(NumberText(INT32_MIN)), "-2147483648");
  EXPECT_EQ(Str(TwoDigit(0)), "00");
  EXPECT_EQ(Str(TwoDigit(7)), "07");
  EXPECT_EQ(Str(TwoDigit(42)), "42");
  // Two digits are the least, not the most: a longer number is kept whole.
  EXPECT_EQ(Str(TwoDigit(123)), "123");
}

}  // namespace
