/*
 * Every append, and TextOf too, ends in the counted AppendChars, the one place that enforces the
 * size limit.
 */
#include "base/short_text.h"

#include <string.h>

ShortText TextOf(const char* chars, size_t length) {
  ShortText text;
  // Bytes past `length` stay uninitialised and no terminating zero is kept.
  text.length = 0;
  AppendChars(text, chars, length);
  return text;
}

ShortText TextOf(const char* chars) { return TextOf(chars, strlen(chars)); }

void AppendChars(ShortText& text, const char* chars, size_t length) {
  const size_t room = kShortTextMax - text.length;
  // With 250 bytes held, appending 10 takes 5, so the sum below still fits uint8_t.
  const size_t taken = length < room ? length : room;
  memcpy(text.chars + text.length, chars, taken);
  text.length = static_cast<uint8_t>(text.length + taken);
}

void AppendText(ShortText& text, const ShortText& tail) { AppendChars(text, tail.chars, tail.length); }

void AppendText(ShortText& text, const char* tail) { AppendChars(text, tail, strlen(tail)); }

void AppendChar(ShortText& text, char c) { AppendChars(text, &c, 1); }

void AppendDecimal(ShortText& text, uint32_t value) {
  char digits[10];
  int count = 0;
  // Digits come lowest first: 407 is stored 7, 0, 4, then read backwards; zero still yields one
  // digit.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) AppendChar(text, digits[--count]);
}

bool TextEquals(const ShortText& text, const char* chars) {
  const size_t length = strlen(chars);
  return length == text.length && memcmp(text.chars, chars, length) == 0;
}
