// Text as a terminal gets it, from the console writer and from a text file
// written to a terminal alike: the display rule, and CR LF where the rule
// says so.
#include "console/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal_file.h"
#include "unit/file_layer_test.h"

namespace {

std::string Shown(const TerminalTextRule& rule, const std::string& text) {
  TerminalText terminal = FreshTerminalText(rule);
  std::string shown;
  uint8_t bytes[kMostTerminalBytes];
  for (const char c : text) {
    const size_t count = ShowOnTerminal(terminal, static_cast<uint8_t>(c), bytes);
    shown.append(reinterpret_cast<const char*>(bytes), count);
  }
  const size_t count = EndOnTerminal(terminal, bytes);
  return shown + std::string(reinterpret_cast<const char*>(bytes), count);
}

TEST(TerminalText, DisplayRuleAndLineEndsByTheRule) {
  const TerminalTextRule utf8 = {true, true, false}, utf8Raw = {true, true, true},
                         latin = {true, false, false};
  const struct {
    TerminalTextRule rule;
    std::string text, shown;
  } cases[] = {
      {utf8, "a\x1b[6n\n", "a?[6n\n"},
      {utf8Raw, "a\x1b[6n\n", "a?[6n\r\n"},
      {utf8Raw, "\xc4\x9b\n\n", "\xc4\x9b\r\n\r\n"},
      {latin, "\xc4\x9b\n", "\xc4?\n"},
      {utf8Raw, "x\xc4\n", "x\xc4\r\n"},  // a character cut short by the line end is judged first
      {utf8, "\xe2\x82", "\xe2?"},        // and one cut short by the end of the text
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.rule, c.text), c.shown) << c.text;
}

// A file on a terminal writes each buffer in one call, as shown, and at the
// close what the display rule still held; each line end as CR LF where the
// rule says so, after what was held of the text before it.
class TerminalFileTest : public WriteCallTest {
 protected:
  void Check(bool crLineEnds) {
    WriteAsTerminalText(file_, TerminalTextRule{true, true, crLineEnds});
    WriteText(0, file_, TextOf("a\x1b\xc4"));
    EndLine(file_);
    WriteText(0, file_, TextOf(std::string(254, '\n').c_str()));
    WriteText(0, file_, TextOf("b\n\xe2\x82"));
    const std::string lineEnd = crLineEnds ? "\r\n" : "\n";
    // The first 256 bytes fill the buffer: the text and 253 line ends.
    std::string first = "a?\xc4";
    for (int i = 0; i < 253; ++i) first += lineEnd;
    EXPECT_EQ(Written(), std::vector<std::string>({first}));
    CloseText(file_);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(Written(), std::vector<std::string>({lineEnd + lineEnd + "b" + lineEnd, "\xe2?"}));
  }
};

TEST_F(TerminalFileTest, OnTheTerminalTheRunHoldsRawLineEndsGoOutAsCarriageReturnAndLineFeed) { Check(true); }

TEST_F(TerminalFileTest, OnAnotherTerminalLineEndsStayLineFeeds) { Check(false); }

}  // namespace
