// The escape sequences the console writer composes and reads, and
// nothing else: the rendition from one attribute to another, a cursor
// movement, the cursor-position answer. Pure: no state, no call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/short_text.h"

// ANSI colour digit of palette index 0-7.
constexpr char kAnsiDigits[] = "04261537";

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The decimal number of the digits among `count` bytes, taken modulo 256
// as the 8-bit model takes it; `nonZero` tells whether any digit was not 0.
int DigitsModulo256(const uint8_t* bytes, size_t count, bool* nonZero);

// Attribute byte: bits 0-3 foreground palette index, 4-6 background, 7 blink.
// The SGR sequence that takes the terminal from `old` to `attribute`.
ShortText AttributeSequence(uint8_t attribute, uint8_t old);

// The cursor movement from column `oldColumn`, row `oldRow` to `column`, `row`.
ShortText CursorSequence(int column, int row, int oldColumn, int oldRow);

// Reads a cursor-position reply ESC[r;cR out of `bytes`; false when it holds
// none or the column comes out as 0. Values are taken modulo 256.
bool ParsePositionReply(const uint8_t* bytes, size_t count, int* column, int* row);
