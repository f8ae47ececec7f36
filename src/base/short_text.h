// ShortText: the one text value of the system, at most 255 bytes of 8 bits.
// Every operation whose result would be longer keeps the first 255 bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kShortTextMax = 255;

struct ShortText {
  uint8_t length;
  char chars[kShortTextMax];
};

// The first 255 bytes of `length` bytes at `chars`.
ShortText TextOf(const char* chars, size_t length);

// The first 255 bytes of a zero-terminated string.
ShortText TextOf(const char* chars);

// Appends bytes to `text`, dropping whatever passes the 255-byte limit.
void AppendChars(ShortText& text, const char* chars, size_t length);
void AppendText(ShortText& text, const ShortText& tail);
void AppendText(ShortText& text, const char* tail);
void AppendChar(ShortText& text, char c);

// Appends `value` in decimal, without leading zeros.
void AppendDecimal(ShortText& text, uint32_t value);

// True when `text` holds exactly the bytes of the zero-terminated `chars`.
bool TextEquals(const ShortText& text, const char* chars);
