/*
 * Feeds strings to the display filter one byte at a time and checks what a terminal would receive.
 * Tables of cases run through one helper, which starts a fresh filter for each text and ends it,
 * so no case sees bytes that another left held. The last test calls the filter directly, because
 * the count returned for each byte matters there.
 */
#include "base/display_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text through the filter, then the end of the text.
std::string Shown(const std::string& text, bool utf8 = true) {
  DisplayFilter filter = FreshDisplayFilter(utf8);
  std::string shown;
  uint8_t bytes[kMostShownBytes];
  for (const char c : text) {
    // One byte in can give none out, while a character is still incomplete, or several, once it
    // completes, so the count tells how much of the buffer to take.
    const size_t count = ShowByte(filter, static_cast<uint8_t>(c), bytes);
    shown.append(reinterpret_cast<const char*>(bytes), count);
  }
  // Bytes still held when the text stops come out here: without this call the F0 9F 98 after "ab"
  // would be missing instead of showing as F0 and two question marks.
  const size_t count = EndShownText(filter, bytes);
  return shown.append(reinterpret_cast<const char*>(bytes), count);
}

TEST(DisplayFilter, EveryByteThatCommandsATerminalShowsAsAQuestionMark) {
  // A sequence that is no valid character is judged byte by byte: ED A0 80 keeps ED and A0, which
  // lie outside C1, and only 80 becomes a question mark. The row with a zero byte gives its
  // length, as the string would otherwise end there.
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"printable ASCII", "Bad \"NEW.SEG\" ~", "Bad \"NEW.SEG\" ~"},
      {"line end, return, backspace and tab act", "a\nb\rc\bd\te", "a\nb\rc\bd\te"},
      {"other C0 bytes, ESC among them", std::string("\x00\x07\x0e\x1b[6n\x1f", 8), "????[6n?"},
      {"DEL", "\x7f", "?"},
      {"lone C1 bytes", "\x80\x9b\x9f", "???"},
      {"lone bytes past C1 pass", "\xa0\xbf\xc0\xc1\xf5\xff", "\xa0\xbf\xc0\xc1\xf5\xff"},
      {"encoded C1 controls", "\xc2\x80\xc2\x9b\xc2\x9f", "??????"},
      {"two-byte characters", "\xc2\xa0\xc3\xa9\xdf\xbf", "\xc2\xa0\xc3\xa9\xdf\xbf"},
      {"three-byte characters with 0x80-0x9F inside", "\xe2\x80\x9b\xe0\xa0\x80\xef\xbf\xbd",
       "\xe2\x80\x9b\xe0\xa0\x80\xef\xbf\xbd"},
      {"four-byte characters", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
      {"overlong forms", "\xc0\x9b\xe0\x82\x9b\xf0\x80\x82\x9b", "\xc0?\xe0??\xf0???"},
      {"a surrogate", "\xed\xa0\x80", "\xed\xa0?"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4???"},
      {"a lead byte cut short by ASCII", "\xe2\x80x\x9b", "\xe2?x?"},
      {"a lead byte cut short by a control byte", "\xc3\n\x9b", "\xc3\n?"},
      {"a lead byte after a lead byte", "\xc3\xc2\x9b", "\xc3??"},
      {"a character cut short by the end", "ab\xf0\x9f\x98", "ab\xf0??"},
      {"a character cut short by the end, past C1", "ab\xe2\xa0", "ab\xe2\xa0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.text), c.shown) << c.what;
}

// Outside UTF-8 a byte 0x80-0x9F is a C1 control wherever it stands: an
// 8-bit terminal takes the 9B of U+011B for the start of a command.
TEST(DisplayFilter, OutsideUtf8EveryC1ByteShowsAsAQuestionMark) {
  // The three-byte row splits its literal because a \x escape takes in every hex digit after it,
  // and the 6 would join the 9b.
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"a C1 byte inside a two-byte character", "\xc4\x9b", "\xc4?"},
      {"C1 bytes inside a three-byte character",
       "\xe2\x80\x9b"
       "6n",
       "\xe2??6n"},
      {"an encoded C1 control", "\xc2\x9b", "\xc2?"},
      {"bytes 0xA0-0xFF, printable in 8-bit sets", "\xa0\xe9\xff", "\xa0\xe9\xff"},
      {"C0 bytes and DEL as in UTF-8", std::string("a\n\x1b\x7f\x00", 5), "a\n???"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.text, false), c.shown) << c.what;
}

TEST(DisplayFilter, ACharacterWaitsUntilItIsComplete) {
  DisplayFilter filter = FreshDisplayFilter(true);
  uint8_t bytes[kMostShownBytes];
  EXPECT_EQ(ShowByte(filter, 0xE2, bytes), 0u);
  EXPECT_EQ(ShowByte(filter, 0x80, bytes), 0u);
  // Fatal on a mismatch, since the next line reads three bytes of the buffer.
  ASSERT_EQ(ShowByte(filter, 0x9B, bytes), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 3), "\xe2\x80\x9b");
  EXPECT_EQ(EndShownText(filter, bytes), 0u);
}

}  // namespace
