#include "console/console_session.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

namespace {

TEST(PositionReply, ReadsRowAndColumn) {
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
    EXPECT_EQ(reported, c.reported) << c.reply.substr(1);
    if (reported) {
      EXPECT_EQ(column, c.column) << c.reply.substr(1);
      EXPECT_EQ(row, c.row) << c.reply.substr(1);
    }
  }
}

}  // namespace
