/*
 * Checks the pieces of the notice about a segment file: the name it shows, the marker for an old
 * file, and the finished line with its length limit.
 */
#include "core/notice_run.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_util.h"

namespace {

// Only a backslash separates: a slash or a drive's colon stays in the name, and an argument ending
// in a backslash gives the empty text.
TEST(DisplayName, CutsAtTheLastBackslashOnly) {
  const struct {
    const char* argument;
    const char* shown;
  } cases[] = {
      {"a\\b\\c", "c"},
      {"\\c", "c"},
      {"a\\\\b", "b"},
      {"dir\\sub/file", "sub/file"},
      {"dir/sub\\file", "file"},
      {"C:\\POINTS\\NEW.SEG", "NEW.SEG"},
      {"/var/spool/points/new.seg", "/var/spool/points/new.seg"},
      {"ends\\", ""},
      {"\\", ""},
      {"", ""},
      {"C:NEW.SEG", "C:NEW.SEG"},
      {" spaced \\ name.SEG ", " name.SEG "},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(DisplayName(TextOf(c.argument))), c.shown) << c.argument;
}

TEST(OldFileMarker, OnlyPercentOInEitherCase) {
  EXPECT_TRUE(IsOldFileMarker(TextOf("%o")));
  EXPECT_TRUE(IsOldFileMarker(TextOf("%O")));
  for (const char* other : {"%0", "%o ", " %o", "%", "o", "", "%oo", "%%o"}) {
    EXPECT_FALSE(IsOldFileMarker(TextOf(other))) << '"' << other << '"';
  }
}

TEST(NoticeLine, JoinsItsPiecesAndKeeps255) {
  const NoticeLineTexts texts = {"Bad segment file ", " wasn't accepted"};
  EXPECT_EQ(Str(NoticeLine(texts, TextOf("NEW.SEG"), TextOf("05-Mar-24 07:08:08"))),
            "Bad segment file \"NEW.SEG\" dated 05-Mar-24 07:08:08 wasn't accepted");
  const std::string longName(230, 'n');
  // 17 characters of text, a quote, 230 of name and a quote make 249, so the limit of 255 leaves
  // room for " dated" and cuts before the date.
  const std::string line = Str(NoticeLine(texts, TextOf(longName.c_str()), TextOf("05-Mar-24 07:08:08")));
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(line, ("Bad segment file \"" + longName + "\" dated 05-Mar-24 07:08:08").substr(0, 255));
}

}  // namespace
