/*
 * Turns a change of attribute or cursor place into terminal bytes, and a terminal's position reply
 * back into numbers. Both composers work from the difference between old and new state and return
 * empty text when there is none, so the caller must pass what the terminal really shows. The
 * reply's two fields go through the same digit reader that is offered to callers.
 */
#include "console/console_sequences.h"

#include "base/display_filter.h"

namespace {

// A number of the position reply: 0 unless its bytes are all digits.
int ReplyNumber(const uint8_t* bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (!IsDigit(bytes[i])) return 0;
  }
  bool nonZero = false;
  return DigitsModulo256(bytes + from, to - from, &nonZero);
}

}  // namespace

int DigitsModulo256(const uint8_t* bytes, size_t count, bool* nonZero) {
  int value = 0;
  *nonZero = false;
  for (size_t i = 0; i < count; ++i) {
    if (!IsDigit(bytes[i])) continue;
    // Reducing at each digit keeps long input from overflowing: "300" goes 3, 30, 44. "256" gives
    // 0 with `nonZero` set.
    value = (value * 10 + (bytes[i] - '0')) % 256;
    *nonZero = *nonZero || bytes[i] != '0';
  }
  return value;
}

ShortText AttributeSequence(uint8_t attribute, uint8_t old) {
  ShortText parameters = TextOf("");
  if (attribute == old) return parameters;
  const int foreground = attribute & 0x0F, background = attribute >> 4;
  int oldForeground = old & 0x0F, oldBackground = old >> 4;
  const auto add = [&parameters](const char* parameter) {
    if (parameters.length > 0) AppendChar(parameters, ';');
    AppendText(parameters, parameter);
  };
  // No parameter below switches bold or blink off, so losing either takes a reset; the rest is
  // then added from 7 on 0.
  if (oldForeground != 7 || foreground == 7 || (oldBackground >= 8 && background < 8)) {
    parameters = TextOf("0");
    oldForeground = 7;
    oldBackground = 0;
  }
  // From 0x07 to 0x1E: bold turns 7 into 15, 14 still differs and adds 33, background 1 adds 44:
  // ESC[1;33;44m.
  if (foreground >= 8 && oldForeground < 8) {
    add("1");
    oldForeground |= 8;
  }
  if ((background & 8) != (oldBackground & 8)) {
    add("5");
    oldBackground |= 8;
  }
  if (foreground != oldForeground) {
    const char colour[3] = {'3', kAnsiDigits[foreground % 8], '\0'};
    add(colour);
  }
  if (background != oldBackground) {
    const char colour[3] = {'4', kAnsiDigits[background % 8], '\0'};
    add(colour);
  }
  if (TextEquals(parameters, "0")) parameters.length = 0;
  ShortText sequence = TextOf("\x1b[");
  AppendText(sequence, parameters);
  AppendChar(sequence, 'm');
  return sequence;
}

ShortText CursorSequence(int column, int row, int oldColumn, int oldRow) {
  ShortText sequence = TextOf("");
  if (column == oldColumn && row == oldRow) return sequence;
  // To column 1 of the same or the next row: CR, or CR LF.
  if (column == 1 && (row == oldRow || (row == oldRow + 1 && oldColumn != 1))) {
    return TextOf(row == oldRow ? "\r" : "\r\n");
  }
  AppendText(sequence, "\x1b[");
  // Stays the column for the H form, after the row: ESC[3;8H. Along one row or column it becomes
  // the distance.
  int n = column;
  char final = 'H';
  if (row == oldRow) {
    n = column > oldColumn ? column - oldColumn : oldColumn - column;
    final = column > oldColumn ? 'C' : 'D';
  } else if (column == oldColumn) {
    n = row > oldRow ? row - oldRow : oldRow - row;
    final = row > oldRow ? 'B' : 'A';
  } else {
    AppendDecimal(sequence, static_cast<uint32_t>(row));
    AppendChar(sequence, ';');
  }
  AppendDecimal(sequence, static_cast<uint32_t>(n));
  AppendChar(sequence, final);
  return sequence;
}

bool ParsePositionReply(const uint8_t* bytes, size_t count, int* column, int* row) {
  // The reply starts at the first ESC, or at the first byte followed by
  // '[': either will do, so a reply whose ESC went astray still reads.
  size_t start = 0;
  for (;; ++start) {
    // The shortest reply, ESC[1;1R, has 6 bytes; the check also keeps `count - start` below from
    // wrapping.
    if (start + 6 > count) return false;
    if (bytes[start] == kEsc || bytes[start + 1] == '[') break;
  }
  start += 2;
  const size_t end = count - start < 16 ? count : start + 16;
  size_t separator = start;
  while (separator < end && bytes[separator] != ';') ++separator;
  if (separator == end) return false;
  size_t last = separator + 1;
  while (last < end && bytes[last] != 'R') ++last;
  *row = ReplyNumber(bytes, start, separator);
  *column = ReplyNumber(bytes, separator + 1, last);
  // An empty or non-digit field reads as 0, as does column 256. A row of 0 passes.
  return *column != 0;
}
