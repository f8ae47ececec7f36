/*
 * Drives the console writer through its free functions and compares the exact bytes it sends. A
 * recording function takes the place of the terminal and adds each write to one shared list, so a
 * case can check the stream as a whole or how it was divided into writes. Tests on the fixture
 * attach a screen first, which also empties the list and the pending error, then write, then look
 * at the list. Cursor and colour are found by writing more and seeing what comes out, so these
 * probes follow the check of the stream. The sequence builders and the reply parser need no screen
 * and are checked from tables.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_control.h"
#include "base/text_file.h"
#include "support/test_util.h"

namespace {

// What the terminal is sent, named so that expected streams read as prose.
const std::string kBold = "\x1b[1m";
// The leading 0 clears every rendition in force, so bold has to be sent again together with the
// new foreground.
const std::string kToLightCyan = "\x1b[0;1;36m";
const std::string kToYellow = "\x1b[0;1;33m";
// With no parameter the sequence means the same as 0: everything back to the default.
const std::string kDefault = "\x1b[m";
const std::string kCrLf = "\r\n";
// The same two bytes as kCrLf in the other order, so a stream shows which line end was chosen.
// CursorNow recognises the bottom row by it.
const std::string kLfCr = "\n\r";
// What a line end is sent as when the cursor is already in column 1 above the bottom row: there is
// no column to return from.
const std::string kDownOne = "\x1b[1B";

// One element per call of RecordWrite, kept until something clears it. Comparing the vector itself
// checks where one write ends and the next begins.
std::vector<std::string> WriteCalls;

// Copies the bytes during the call, so the list doesn't depend on the writer's buffer afterwards.
// The count goes along because the bytes may include NUL.
void RecordWrite(const uint8_t* bytes, size_t count) {
  WriteCalls.emplace_back(reinterpret_cast<const char*>(bytes), count);
}

// For checks that care which bytes were sent since the last clear, but not how they were divided
// into calls.
std::string AllWritten() {
  std::string all;
  for (const std::string& call : WriteCalls) all += call;
  return all;
}

// An 80 by 25 terminal, in UTF-8, with the cursor at `column`, `row`,
// written to in `mode`, with colours or not.
ConsoleScreen Screen(int column, int row, ConsoleMode mode, bool colours = true) {
  return ConsoleScreen{.mode = mode,
                       .utf8 = true,
                       .colours = colours,
                       .columns = 80,
                       .rows = 25,
                       .column = column,
                       .row = row};
}

// Keeps only the size of the attached screen, which CursorNow needs. What the writer remembers of
// cursor, colour and half-read sequences lies behind free functions, outside the fixture, so a
// case attaches again whenever it needs a known start.
class ConsoleTest : public testing::Test {
 protected:
  // Terminal text, or plain text redirected to a file.
  void Attach(int column, int row, bool redirected = false, int columns = 80, int rows = 25) {
    // Colours are on in both modes, so it is the mode alone that keeps colour sequences out of the
    // redirected streams.
    AttachScreen(ConsoleScreen{.mode = redirected ? kPlainText : kTerminalText,
                               .utf8 = true,
                               .colours = true,
                               .columns = columns,
                               .rows = rows,
                               .column = column,
                               .row = row});
  }
  // The list is emptied before ConsoleAttach, so anything sent while attaching would count as the
  // case's own output. The size has to be the one the writer was given, or CursorNow would probe
  // with a row of the wrong length.
  void AttachScreen(const ConsoleScreen& screen, ConsoleHandedBack handedBack = nullptr) {
    PendingIoError = 0;
    WriteCalls.clear();
    columns_ = screen.columns;
    rows_ = screen.rows;
    ConsoleAttach(screen, RecordWrite, handedBack);
  }
  // Where the writer's cursor is, as what it sends next shows: a row of x
  // is cut by a line end where the cursor's row ends, and line ends go on
  // until the bottom row's LF CR. Moves the cursor.
  struct Cursor {
    int column, row;
  };
  // Works from the size in columns_ and rows_ and from the writer's own wrap rule. For an 80 by 25
  // screen with the cursor at column 78, row 23: three x fit before the line end, so the column is
  // 80 - 3 + 1 = 78; that line end leads to row 24, the next to row 25, and the one after is LF
  // CR, so two were counted and the row is 25 - 2 = 23.
  Cursor CursorNow() {
    WriteCalls.clear();
    Write(std::string(static_cast<size_t>(columns_), 'x'));
    const std::string wrapped = AllWritten();
    // If nothing but x was sent, find_first_not_of gives npos, which becomes -1 as an int and
    // marks the row that fitted whole.
    const int room = static_cast<int>(wrapped.find_first_not_of('x'));
    Cursor cursor = {room < 0 ? 1 : columns_ - room + 1, rows_};
    if (room < 0) {  // the whole row fitted: at column 1, and no line end
      // A full row is not ended until more follows, so the line end is asked for here. After this,
      // both paths have sent exactly one, which the count below starts from.
      WriteCalls.clear();
      Line("");
    }
    // The first line end was already LF CR, so the cursor was on the bottom row, the row filled in
    // above.
    if (AllWritten().find("\n\r") != std::string::npos) return cursor;
    int lineEnds = 1;
    for (;; ++lineEnds) {
      WriteCalls.clear();
      Line("");
      // LF CR leaves the cursor on the bottom row, so this last line end is not counted: the loop
      // stops before adding it.
      if (AllWritten() == "\n\r") break;
    }
    cursor.row = rows_ - lineEnds;
    return cursor;
  }
  // True when the writer's colour is `color` now: setting it again sends
  // nothing.
  bool ColourIs(uint8_t color) {
    // A wrong guess changes the colour, so this answers one question per state. It can't tell
    // colours apart on a screen without colours, where no colour sequence is sent at all.
    WriteCalls.clear();
    SetTextColor(color);
    return WriteCalls.empty();
  }
  int columns_ = 80, rows_ = 25;
  static void Write(const std::string& text) {
    // Text longer than kShortTextMax goes over as several runs, with a single EndWrite after the
    // last. Empty text comes down to the EndWrite alone.
    for (size_t at = 0; at < text.size(); at += kShortTextMax) {
      WriteText(0, StdOutputText,
                TextOf(text.data() + at, std::min<size_t>(kShortTextMax, text.size() - at)));
    }
    EndWrite(StdOutputText);
  }
  static void Line(const std::string& text) {
    // Goes over as one run, so the text has to fit in kShortTextMax. Empty text skips WriteText
    // and leaves just the line end, as CursorNow needs.
    if (!text.empty()) WriteText(0, StdOutputText, TextOf(text.data(), text.size()));
    EndLine(StdOutputText);
  }
  // Sees only errors since the last AttachScreen, which sets the pending error back to 0.
  void TearDown() override { EXPECT_EQ(PendingIoError, 0) << "console output never leaves an error"; }
};

TEST(AttributeSequence, FromTheStartAttributeToEachPaletteColour) {
  // The palette has blue in bit 0 and red in bit 2, the terminal the other way round: index 1
  // gives 34, index 4 gives 31, and index 3 (blue and green) gives 36. Index 7 is the attribute
  // already in force, so nothing is sent. From 8 up, bold is added to the same eight colours.
  const char* expected[16] = {"\x1b[30m",   "\x1b[34m",   "\x1b[32m",   "\x1b[36m",
                              "\x1b[31m",   "\x1b[35m",   "\x1b[33m",   "",
                              "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
                              "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1m"};
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(Str(AttributeSequence(static_cast<uint8_t>(index), 7)), expected[index]) << index;
  }
}

TEST(AttributeSequence, ChangesTheNoticeProgramsMake) {
  // An attribute has the foreground in its low four bits (8 is bright), the background in the next
  // three and blink in 0x80. Dropping bold or blink takes a reset, so 0x87 to 7 sends the default
  // sequence. Going from 0x17 to 0x1E only adds to what is in force: bold and 33 are sent, and the
  // blue background stays without being named.
  const struct {
    uint8_t from, to;
    std::string sent;
  } cases[] = {
      {7, 15, kBold},
      {15, 11, kToLightCyan},
      {11, 14, kToYellow},
      {14, 7, kDefault},
      {15, 7, kDefault},
      {14, 15, "\x1b[0;1m"},
      {7, 0x17, "\x1b[0;44m"},  // blue background: foreground 7 always resets
      {0x87, 7, kDefault},      // blink goes off
      {7, 0x8F, "\x1b[1;5m"},   // bright and blinking
      {0x17, 0x1E, "\x1b[1;33m"},
  };
  for (const auto& c : cases) {
    // The new attribute is the first argument and the old one the second, the reverse of the
    // table's columns.
    EXPECT_EQ(Str(AttributeSequence(c.to, c.from)), c.sent) << int(c.from) << "->" << int(c.to);
  }
}

TEST(CursorSequence, FirstMatchingMovementWins) {
  // Several movements could fit one row of the table, and the order decides. Column 9 to column 1
  // in the same row is CR, not eight to the left. Column 1 to column 1 of the next row is a move
  // down, because the column is unchanged, while from column 9 the same target takes CR LF. What
  // fits no shorter form gets the full position, row before column.
  const struct {
    int column, row, oldColumn, oldRow;
    std::string sent;
  } cases[] = {
      {5, 5, 5, 5, ""},          {1, 5, 9, 5, "\r"},        {12, 5, 9, 5, "\x1b[3C"}, {4, 5, 9, 5, "\x1b[5D"},
      {9, 8, 9, 5, "\x1b[3B"},   {9, 2, 9, 5, "\x1b[3A"},   {1, 6, 9, 5, "\r\n"},     {1, 6, 1, 5, "\x1b[1B"},
      {3, 7, 9, 5, "\x1b[7;3H"}, {1, 4, 9, 5, "\x1b[4;1H"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(CursorSequence(c.column, c.row, c.oldColumn, c.oldRow)), c.sent)
        << c.oldColumn << "," << c.oldRow << " -> " << c.column << "," << c.row;
  }
}

TEST(PositionReply, ReadsRowAndColumn) {
  // The reply names the row first, the table the column. A column that is 0 or isn't decimal
  // refuses the reply, but an unreadable row is still reported, as 0, so a caller can't count on a
  // reported row being at least 1. Numbers are kept modulo 256: 300 - 256 = 44.
  const struct {
    std::string reply;
    bool reported;
    int column, row;
  } cases[] = {
      {"\x1b[5;1R", true, 1, 5},     {"\x1b[24;80R", true, 80, 24},
      {"ab\x1b[12;7R", true, 7, 12},                             // typed keys before the reply
      {"\x1b[300;2R", true, 2, 44},                              // modulo 256
      {"\x1b[5;0R", false, 0, 0},                                // column 0
      {"\x1b[5R..", false, 0, 0},                                // no ';'
      {"\x1b[5;1", false, 0, 0},                                 // fewer than six bytes
      {"abc", false, 0, 0},          {"\x1b[x;3R", true, 3, 0},  // a row that isn't decimal reads as 0
      {"\x1b[4;3xR", false, 0, 0},                               // neither is this column
      {"\x1b[4;12", true, 12, 4},                                // column runs to the end
      {"x[5;10R", true, 10, 5},                                  // '[' alone starts the reply
      {"\x1b?6;11R", true, 11, 6},                               // so does ESC alone
  };
  for (const auto& c : cases) {
    int column = 0, row = 0;
    const bool reported =
        ParsePositionReply(reinterpret_cast<const uint8_t*>(c.reply.data()), c.reply.size(), &column, &row);
    // The message leaves off the first byte, in most rows the ESC that would make a terminal act
    // on the printed reply.
    EXPECT_EQ(reported, c.reported) << c.reply.substr(1);
    if (reported) {
      // After a refusal the outputs are not looked at, so the 0, 0 of those rows promises nothing
      // about them.
      EXPECT_EQ(column, c.column) << c.reply.substr(1);
      EXPECT_EQ(row, c.row) << c.reply.substr(1);
    }
  }
}

// Colour 15, TITLE (no line end), colour 11, one, colour 14, two, empty line:
// one write call per step.
void WorkedExample() {
  // EndWrite passes TITLE on without ending the line, so it is a write of its own and "one"
  // follows in the same row, from column 6. The last EndLine comes with the cursor in column 1 and
  // nothing to print, which is the case that differs between the three tests below.
  SetTextColor(15);
  WriteText(0, StdOutputText, TextOf("TITLE"));
  EndWrite(StdOutputText);
  SetTextColor(11);
  WriteText(0, StdOutputText, TextOf("one"));
  EndLine(StdOutputText);
  SetTextColor(14);
  WriteText(0, StdOutputText, TextOf("two"));
  EndLine(StdOutputText);
  EndLine(StdOutputText);
}

TEST_F(ConsoleTest, WorkedExampleAboveTheBottomRow) {
  Attach(1, 10);
  WorkedExample();
  EXPECT_EQ(WriteCalls, std::vector<std::string>({kBold, "TITLE", kToLightCyan, "one" + kCrLf, kToYellow,
                                                  "two" + kCrLf, kDownOne}));
  // TITLE and "one" share row 10, so three line ends lead to row 13, the last of them sent as a
  // move down.
  EXPECT_EQ(CursorNow().row, 13);
}

TEST_F(ConsoleTest, WorkedExampleOnTheBottomRow) {
  Attach(1, 25);
  WorkedExample();
  // The empty line is LF CR here and not a move down: a terminal's cursor-down stops at the bottom
  // row and would not scroll.
  EXPECT_EQ(WriteCalls, std::vector<std::string>(
                            {kBold, "TITLE", kToLightCyan, "one" + kLfCr, kToYellow, "two" + kLfCr, kLfCr}));
  EXPECT_EQ(CursorNow().row, 25);
}

TEST_F(ConsoleTest, WorkedExampleRedirected) {
  Attach(1, 1, true);
  WorkedExample();
  // The three colour changes leave no call at all, not even an empty one.
  EXPECT_EQ(WriteCalls, std::vector<std::string>({"TITLE", "one\n", "two\n", "\n"}));
}

// Above 15 the low four bits are the colour and the blink bit is set; the
// background stays.
TEST_F(ConsoleTest, ColourAbove15AlsoBlinks) {
  // Colour 0x1C is foreground 0x0C with blink asked for by 0x10, which becomes 0x80 in the
  // attribute: 0x8C, or 0x9C over background 0x10. The sequence in the last row doesn't name 44
  // again, since nothing is reset and the blue background stays.
  const struct {
    uint8_t background;  // set first, through a sequence in the text
    uint8_t color;
    uint8_t attribute;
    std::string sent;
  } cases[] = {
      {0x00, 0x1C, 0x8C, "\x1b[1;5;31m"},
      {0x00, 0x0C, 0x0C, "\x1b[1;31m"},
      {0x10, 0x1C, 0x9C, "\x1b[1;5;31m"},
  };
  for (const auto& c : cases) {
    Attach(1, 1);
    if (c.background != 0) Write("\x1b[44m");
    // Drops the sequence that set the background, so that only the colour change is compared.
    WriteCalls.clear();
    SetTextColor(c.color);
    EXPECT_EQ(AllWritten(), c.sent) << int{c.color};
    EXPECT_TRUE(ColourIs(c.color)) << int{c.color};
  }
}

TEST_F(ConsoleTest, SameColourTwiceSendsNothingTheSecondTime) {
  Attach(1, 1);
  SetTextColor(12);
  SetTextColor(12);
  // ColourIs rests on this: if a repeated colour were sent again, it would always answer false.
  EXPECT_EQ(WriteCalls, std::vector<std::string>({"\x1b[1;31m"}));
}

TEST_F(ConsoleTest, WrapRule) {
  const std::string e80(80, 'e'), h100(100, 'h');
  // Each row: the statements to write (text, and whether EndLine ends it)
  // and what reaches the terminal.
  struct Statement {
    std::string text;
    bool lineEnd;
  };
  // Within one run the text is cut after column 80. A row filled exactly is left open, so a line
  // end after it is the only one sent. A new run that starts at the full edge still puts one
  // character there before the row ends: after 80 e's, "ab" sends "a", a line end, then "b". So it
  // matters how the statements divide the text, not only what they add up to.
  const struct {
    const char* what;
    bool redirected;
    std::vector<Statement> statements;
    std::string sent;
  } cases[] = {
      {"exactly the width, then a line end", false, {{e80, true}}, e80 + kCrLf},
      {"longer than the width", false, {{h100, true}}, h100.substr(0, 80) + kCrLf + h100.substr(80) + kCrLf},
      {"longer than the width, redirected",
       true,
       {{h100, true}},
       h100.substr(0, 80) + "\n" + h100.substr(80) + "\n"},
      {"a run after the right edge has room 1",
       false,
       {{e80, false}, {",", false}, {"", true}},
       e80 + "," + kCrLf},
      {"the next run goes on the next row",
       false,
       {{e80, false}, {"ab", true}},
       e80 + "a" + kCrLf + "b" + kCrLf},
  };
  for (const auto& c : cases) {
    Attach(1, 3, c.redirected);
    for (const Statement& statement : c.statements) {
      if (statement.lineEnd) {
        Line(statement.text);
      } else {
        Write(statement.text);
      }
    }
    EXPECT_EQ(AllWritten(), c.sent) << c.what;
  }
}

TEST_F(ConsoleTest, RedirectedLineEndsGetCrFromThe25th) {
  Attach(1, 1, true);
  // Redirected output keeps a cursor on a 25-row model as well. From row 1, 24 line ends lead to
  // the bottom row, and the 25th and 26th come out as its LF CR.
  for (int line = 0; line < 26; ++line) Line("x");
  std::string expected;
  for (int line = 0; line < 24; ++line) expected += "x\n";
  EXPECT_EQ(AllWritten(), expected + "x\n\rx\n\r");
}

TEST_F(ConsoleTest, ControlCharacters) {
  struct Case {
    const char* what;
    bool redirected;
    int column;
    std::string text;
    std::string sent;
    int columnAfter;
  };
  // After "ab" the cursor is in column 3, so a TAB sends six spaces to reach 9, and "c" leaves it
  // in 10. From column 77 only three spaces fit, and "x" at the edge leaves the cursor in 80. A CR
  // dropped from redirected text still takes the writer's own cursor back, so "abc\rd" ends in
  // column 2. The strings with a NUL need their length given, or they would end there.
  const Case cases[] = {
      {"CR returns to column 1", false, 1, "abc\rd", "abc\rd", 2},
      {"CR at column 1 sends nothing", false, 1, "\rd", "d", 2},
      {"CR disappears when redirected", true, 1, "abc\rd", "abcd", 2},
      {"BS goes back one column", false, 5, "ab\b", "ab\b", 6},
      {"BS stays in column 1", false, 1, "\b", "\b", 1},
      {"TAB fills up to column 9", false, 1, "ab\tc", "ab      c", 10},
      {"TAB from column 9 goes to 17", false, 9, "\t", std::string(8, ' '), 17},
      {"TAB stops at the right edge", false, 77, "\tx", "   x", 80},
      {"other control bytes show as '?' on the terminal", false, 1, std::string("a\x07\x7f\xff\x0e\x00", 6),
       std::string("a??\xff??", 6), 7},
      {"other control bytes pass unchanged when redirected", true, 1, std::string("a\x07\x7f\xff\x0e\x00", 6),
       std::string("a\x07\x7f\xff\x0e\x00", 6), 7},
  };
  for (const Case& c : cases) {
    Attach(c.column, 3, c.redirected);
    Write(c.text);
    // Compared before CursorNow, which empties the list and writes its own probe.
    EXPECT_EQ(AllWritten(), c.sent) << c.what;
    EXPECT_EQ(CursorNow().column, c.columnAfter) << c.what;
  }
}

TEST_F(ConsoleTest, EscapeSequencesInConsoleText) {
  struct Case {
    const char* what;
    bool redirected;
    std::string text;
    std::string sent;
    int column, row;  // cursor afterwards, starting at column 10, row 10
  };
  // A movement is cut to the screen before it is sent: 30 up from row 10 becomes 9, 99 down
  // becomes 15, and a move that ends in column 1 goes out as CR. A position off the screen is
  // dropped whole instead. Redirected, movements still shift the model cursor although only the
  // single row down sends a byte: 1 and 3 down and 5 right from column 10, row 10 end in column
  // 15, row 14.
  const Case cases[] = {
      {"up", false, "\x1b[3A", "\x1b[3A", 10, 7},
      {"up stops at row 1", false, "\x1b[30A", "\x1b[9A", 10, 1},
      {"down, missing number is 1", false, "\x1b[B", "\x1b[1B", 10, 11},
      {"down stops at the bottom", false, "\x1b[99B", "\x1b[15B", 10, 25},
      {"right, zero counts as 1", false, "\x1b[0C", "\x1b[1C", 11, 10},
      {"left stops at column 1", false, "\x1b[200D", "\r", 1, 10},
      {"left", false, "\x1b[4D", "\x1b[4D", 6, 10},
      {"to row and column", false, "\x1b[3;4H", "\x1b[3;4H", 4, 3},
      {"to column 1 of the next row", false, "\x1b[11;1H", "\r\n", 1, 11},
      {"off the screen: nothing", false, "\x1b[30;4H", "", 10, 10},
      {"clear screen", false, "\x1b[2J", "\x1b[H\x1b[2J", 1, 1},
      {"other J: nothing", false, "\x1b[1J", "", 10, 10},
      {"erase line", false, "\x1b[K", "\x1b[K", 10, 10},
      {"h: nothing", false, "\x1b[?25h", "", 10, 10},
      {"movement redirected: LF only one row down", true, "\x1b[B\x1b[3B\x1b[5C", "\n", 15, 14},
      {"clear and erase redirected: nothing", true, "\x1b[2J\x1b[K", "", 1, 1},
      {"unrecognised: text, its ESC and BEL as '?'", false, "a\x1b]0;t\x07z", "a?]0;t?z", 18, 10},
      {"cursor report request: text", false, "\x1b[6n", "?[6n", 14, 10},
      {"cursor hiding: text", false, "\x1b[?25l", "?[?25l", 16, 10},
      {"unrecognised redirected: passed on unchanged", true, "a\x1b]0;t\x07z", "a\x1b]0;t\x07z", 18, 10},
      {"unrecognised redirected: CSI passed on unchanged", true, "\x1b[5q", "\x1b[5q", 14, 10},
      {"ESC ESC: an unrecognised sequence inside", false, "\x1b\x1b[1x", "??[1x", 15, 10},
  };
  for (const Case& c : cases) {
    Attach(10, 10, c.redirected);
    Write(c.text);
    EXPECT_EQ(AllWritten(), c.sent) << c.what;
    const Cursor cursor = CursorNow();
    EXPECT_EQ(cursor.column, c.column) << c.what;
    EXPECT_EQ(cursor.row, c.row) << c.what;
  }
}

TEST_F(ConsoleTest, ColourSequencesInConsoleText) {
  // The column before is a colour for SetTextColor, the one after a whole attribute. A colour
  // digit replaces three bits only, so red over 15 is 4 with bit 3 kept: 12. 1 and 44 over 7 give
  // 0x0F and background 0x10, together 0x1F. Sequences that change nothing are swallowed and send
  // nothing.
  const struct {
    uint8_t before;
    std::string text;
    uint8_t after;
    std::string sent;
  } cases[] = {
      {15, "\x1b[31mred", 12, "\x1b[0;1;31mred"},  // bit 3 is kept
      {7, "\x1b[mx", 7, "x"},                      // only a 0 resets
      {12, "\x1b[0m", 7, kDefault},
      {7, "\x1b[1;44m", 0x1F, "\x1b[1;44m"},  // digit 4 is palette blue
      {7, "\x1b[5m", 0x87, "\x1b[0;5m"},
      {7, "\x1b[38m\x1b[39m", 7, ""},  // 8 and 9 are no colour digits
      {7,
       "\x1b"
       "5mx",
       7, "x"},  // no '[': changes nothing
  };
  for (const auto& c : cases) {
    Attach(1, 1);
    SetTextColor(c.before);
    WriteCalls.clear();
    Write(c.text);
    EXPECT_EQ(AllWritten(), c.sent) << c.text.substr(1);
    // Turns the attribute back into a SetTextColor argument: blink moves from 0x80 to 0x10, so
    // 0x87 asks for 0x17. The background is left out because SetTextColor doesn't touch it, so
    // 0x1F asks for 0x0F.
    EXPECT_TRUE(ColourIs(static_cast<uint8_t>((c.after & 0x0F) | (c.after >= 0x80 ? 0x10 : 0))))
        << c.text.substr(1);
  }
}

TEST_F(ConsoleTest, SequenceSplitAcrossWritesActsAsOne) {
  // Holds a position, a colour and an unrecognised sequence, so the splits fall at each point
  // inside all three. The expected stream comes from the writer itself, given the text in one
  // piece; this test shows that splitting makes no difference, not that the bytes are right.
  const std::string text = "ab\x1b[12;34Hcd\x1b[0;1;35mef\x1b]x";
  Attach(1, 1);
  Write(text);
  const std::string whole = AllWritten();
  const Cursor wholeCursor = CursorNow();
  for (size_t split = 1; split < text.size(); ++split) {
    Attach(1, 1);
    Write(text.substr(0, split));
    Write(text.substr(split));
    EXPECT_EQ(AllWritten(), whole) << "split at " << split;
    const Cursor cursor = CursorNow();
    EXPECT_EQ(cursor.column, wholeCursor.column) << "split at " << split;
    EXPECT_EQ(cursor.row, wholeCursor.row) << "split at " << split;
  }
}

// Each unrecognised sequence holds the next: every ESC is read again and
// turns out to start another, 254 deep, and each comes out as '?'.
TEST_F(ConsoleTest, NestedUnrecognisedSequencesComeOutAsText) {
  for (const bool redirected : {false, true}) {
    // 254 ESC and the "x" make 255 characters, just the width given here. On a narrower screen the
    // wrap rule would put line ends among them.
    Attach(1, 1, redirected, 255, 50);
    Write(std::string(254, '\x1b') + "x");
    EXPECT_EQ(AllWritten(), std::string(254, redirected ? '\x1b' : '?') + "x");
    EXPECT_EQ(CursorNow().column, 255);
  }
}

TEST_F(ConsoleTest, OneWritePerBufferOfTextUnlessItGrowsPast1024) {
  Attach(1, 1, false, 255, 50);
  // The first 256 bytes are 200 a, the line feed and 55 b, leaving 44 b for the second write. The
  // line feed becomes CR LF, so the limit is on the bytes going in, not on those coming out.
  Write(std::string(200, 'a') + "\n" + std::string(99, 'b'));  // handed over as 256 bytes, then 44
  EXPECT_EQ(WriteCalls, std::vector<std::string>(
                            {std::string(200, 'a') + kCrLf + std::string(55, 'b'), std::string(44, 'b')}));

  Attach(1, 1);
  std::string tabs;
  // Each CR goes back to column 1, so each TAB fills all eight columns: 120 times 9 is 1080 bytes.
  // That is 1024 in the first write and 56 in the second.
  for (int i = 0; i < 120; ++i) tabs += "\t\r";  // 240 bytes in, 1080 out
  Write(tabs);
  ASSERT_EQ(WriteCalls.size(), 2u);
  EXPECT_EQ(WriteCalls[0].size(), 1024u);
  std::string expected;
  for (int i = 0; i < 120; ++i) expected += "        \r";
  EXPECT_EQ(WriteCalls[0] + WriteCalls[1], expected);
}

// On a terminal, text the writer doesn't act on passes the display rule;
// redirected to a file it keeps every byte.
TEST_F(ConsoleTest, C1ControlsShowAsQuestionMarksOnATerminal) {
  const std::string e79(79, 'e');
  // Bytes 0x80 to 0x9F on their own become '?', but not as part of a well-formed character that
  // isn't a C1 control. Columns are counted in bytes, so after 79 e's the 0xE2 takes column 80,
  // the wrap parts it from its other two bytes, and those are judged alone. Some literals are
  // split because a hex digit after an escape such as \x9b would be read as part of it.
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"CSI as one byte",
       "a\x9b"
       "6nb",
       "a?6nb"},
      {"CSI encoded in UTF-8",
       "a\xc2\x9b"
       "6nb",
       "a??6nb"},
      {"the first and last C1, encoded", "\xc2\x80\xc2\x9f", "????"},
      {"a character whose last byte is 0x9B", "\xe2\x80\x9b", "\xe2\x80\x9b"},
      {"UTF-8 text", "caf\xc3\xa9 \xc2\xa0\xf0\x9f\x98\x80", "caf\xc3\xa9 \xc2\xa0\xf0\x9f\x98\x80"},
      {"an overlong form of 0x9B", "\xe0\x82\x9b", "\xe0??"},
      {"a character cut by the wrap rule", e79 + "\xe2\x80\x9b", e79 + "\xe2" + kCrLf + "??"},
  };
  for (const auto& c : cases) {
    Attach(1, 3);
    Write(c.text);
    EXPECT_EQ(AllWritten(), c.shown) << c.what;
    Attach(1, 3, true);
    Write(c.text);
    // No text above contains a '?', so one found here could only come from the display rule.
    EXPECT_EQ(AllWritten().find('?'), std::string::npos) << c.what << ", redirected";
  }
}

TEST_F(ConsoleTest, CharacterSplitAcrossWritesIsJudgedWhole) {
  const std::string text = "x\xe2\x80\x9by\xc2\x9bz\xf0\x9f\x98\x80";
  const std::string shown = "x\xe2\x80\x9by??z\xf0\x9f\x98\x80";
  // A split inside a character makes the writer hold its first bytes back until the second write
  // completes it. Judged too soon, the 0x80 in the first character would come out as '?'.
  for (size_t split = 1; split < text.size(); ++split) {
    Attach(1, 1);
    Write(text.substr(0, split));
    Write(text.substr(split));
    EXPECT_EQ(AllWritten(), shown) << "split at " << split;
  }
}

TEST_F(ConsoleTest, IncompleteCharacterIsJudgedAloneWhenTheTextEnds) {
  Attach(1, 1);
  Write("a\xe2\x80");
  EXPECT_EQ(AllWritten(), "a");  // the rest may still come
  Line("");
  // The line end settles the two bytes held back: 0xE2 passes as it is and 0x80 shows as '?'.
  EXPECT_EQ(AllWritten(),
            "a\xe2"
            "?" +
                kCrLf);

  Attach(1, 1);
  Write("b\xc2");
  // A flush settles held bytes as well, without ending the line.
  ConsoleFlush();
  EXPECT_EQ(AllWritten(), "b\xc2");
}

// A run in the background of its terminal, or on a dumb one: plain text as
// when redirected, but under the display rule.
TEST_F(ConsoleTest, PlainTextOnATerminalPassesTheDisplayRule) {
  AttachScreen(Screen(1, 1, kPlainOnTerminal));
  ConsoleStartTerminal(true);
  SetTextColor(15);
  // The colour and clear sequences are acted on and so disappear. The two others come out as text
  // with '?' for ESC, and the five control bytes at the end give five more. Neither the start call
  // nor the colour leaves anything in the stream.
  Line("a\x1b[31mb\x1b[2Jc\x1b[6n\x1b]0;t\x07\x0e\x9b\xc2\x9b");
  EXPECT_EQ(AllWritten(), "abc?[6n?]0;t?????\n");
}

TEST_F(ConsoleTest, WithoutColoursNoRenditionSequenceIsSent) {
  AttachScreen(Screen(1, 10, kTerminalText, false));
  ConsoleStartTerminal(false);
  WorkedExample();
  EXPECT_EQ(WriteCalls, std::vector<std::string>({"TITLE", "one" + kCrLf, "two" + kCrLf, kDownOne}));
  WriteCalls.clear();
  // Only the colour is left out; erasing the line isn't a rendition and is still sent.
  Write("\x1b[31mred\x1b[K");
  EXPECT_EQ(AllWritten(), "red\x1b[K");

  AttachScreen(Screen(5, 10, kTerminalText, false));
  ConsoleStartTerminal(true);
  EXPECT_EQ(WriteCalls, std::vector<std::string>({"\x1b[H"}));
}

// The notice written to the terminal the run holds raw takes rows there:
// the writer follows them as the terminal places them, so that its next
// line starts where the cursor is, on the window's last rows too.
TEST_F(ConsoleTest, RowsAnotherWriterTookCountOnTheScreen) {
  const std::string line80(80, 'n');
  // Followed text wraps as on the terminal: after a full row the next character goes straight to
  // the next one, so 80 n and "x" end in column 2 of row 6. The writer's own text would still put
  // one character at the edge, as WrapRule shows. On the last row the screen scrolls and the row
  // stays 12.
  const struct {
    const char* what;
    int row;  // the cursor's row before, in column 1 of an 80 by 12 screen
    std::string text;
    int column, rowAfter;
  } cases[] = {
      {"two lines", 5, "one\r\ntwo\r\n", 1, 7},
      {"two lines on the next to last row: the terminal scrolls", 11, "one\r\ntwo\r\n", 1, 12},
      {"two lines on the last row", 12, "one\r\ntwo\r\n", 1, 12},
      {"a line past the right edge takes two rows", 5, std::string(100, 'n') + "\r\n", 1, 7},
      {"a line that fills the row ends it without another", 5, line80 + "\r\n", 1, 6},
      {"the next character after a full row starts a new one", 5, line80 + "x", 2, 6},
      {"a TAB to the next tab stop", 5, "ab\t", 9, 5},
      {"a BS a column back", 5, "ab\b", 2, 5},
  };
  for (const auto& c : cases) {
    Attach(1, c.row, false, 80, 12);
    ConsoleFollowText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    // Has to come before CursorNow, whose probe does send.
    EXPECT_TRUE(WriteCalls.empty()) << c.what << ": followed, not sent";
    const Cursor cursor = CursorNow();
    EXPECT_EQ(cursor.column, c.column) << c.what;
    EXPECT_EQ(cursor.row, c.rowAfter) << c.what;
  }
}

TEST_F(ConsoleTest, TerminalModeStartsWithTheDefaultRendition) {
  Attach(5, 10);
  ConsoleStartTerminal(false);
  EXPECT_EQ(WriteCalls, std::vector<std::string>({kDefault}));
  Attach(5, 10);
  ConsoleStartTerminal(true);
  EXPECT_EQ(WriteCalls, std::vector<std::string>({"\x1b[H", kDefault}));
  // The cursor was attached in row 10, so this shows that the writer follows its own move to the
  // top left.
  EXPECT_EQ(CursorNow().row, 1);
}

// Kept outside the test so that IsHandedBack can read it. The test sets it to false at both ends,
// as it would otherwise stay true for whatever runs later.
bool HandedBack = false;
bool IsHandedBack() { return HandedBack; }

// Once the terminal is handed back, nothing of the writer's own reaches it.
TEST_F(ConsoleTest, HandedBackTerminalGetsPlainTextFromThenOn) {
  HandedBack = false;
  AttachScreen(Screen(1, 5, kTerminalText), IsHandedBack);
  SetTextColor(15);
  Line("one");
  // Changes long after attaching, so the writer has to ask again during the run. From here the
  // colour and the start call send nothing, the line ends in a plain LF, and the report request
  // shows as text.
  HandedBack = true;
  SetTextColor(11);
  ConsoleStartTerminal(true);
  Line("two\x1b[6n");
  EXPECT_EQ(WriteCalls, std::vector<std::string>({kBold, "one" + kCrLf, "two?[6n\n"}));
  HandedBack = false;
}

}  // namespace
