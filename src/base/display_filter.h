// The display rule: text that reaches a terminal can't command it. A byte
// a terminal would take as a command shows as '?' instead, one for one, so
// the text keeps its length:
//   - the C0 control bytes 0x00-0x1F but LF, CR, BS and TAB, which pass
//     (ESC among them: whoever acts on escape sequences does so before);
//   - DEL, 0x7F;
//   - the C1 controls. Where the locale's character set is UTF-8: a byte
//     0x80-0x9F that is not part of a well-formed UTF-8 sequence (an 8-bit
//     terminal takes 0x9B for the start of a command), and both bytes of an
//     encoded U+0080 to U+009F (C2 80 to C2 9F), which a UTF-8 terminal
//     takes for the same commands. Elsewhere (no locale, C, Latin-1, ...)
//     every byte 0x80-0x9F, inside a character or not: a terminal in 8-bit
//     mode takes the 9B of "\xc4\x9b" for a command too.
// Everything else passes: printable ASCII, 0xA0-0xFF outside UTF-8, and in
// UTF-8 well-formed characters and the other bytes of ill-formed
// sequences, which no terminal obeys. Whether the text is UTF-8 is the
// caller's to say (locale.h); the rule itself looks at nothing else.
//
// Whether a byte belongs to a well-formed sequence is known only once the
// sequence is complete, so in UTF-8 the start of a character waits in the
// filter (at most 3 bytes) until its last byte comes or the text is
// interrupted.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The most bytes one call can give.
constexpr size_t kMostShownBytes = 4;

// The escape byte, which starts every sequence a terminal obeys.
constexpr uint8_t kEsc = 0x1B;

struct DisplayFilter {
  bool utf8;        // the text is UTF-8 to the terminal
  uint8_t held[3];  // the start of a UTF-8 character, not complete yet
  uint8_t heldCount;
  uint8_t length;  // the bytes that character has in all
};

// An empty filter, nothing held, for text in UTF-8 or not.
constexpr DisplayFilter FreshDisplayFilter(bool utf8) { return DisplayFilter{utf8, {0, 0, 0}, 0, 0}; }

// Takes the next byte of text; puts the bytes that are now decided into
// `shown` (at most kMostShownBytes) and gives their count.
size_t ShowByte(DisplayFilter& filter, uint8_t byte, uint8_t* shown);

// The text is interrupted (other bytes come between, or it ends): a
// character still held is incomplete, and its bytes are judged alone.
// Puts them into `shown` (at most 3) and gives their count.
size_t EndShownText(DisplayFilter& filter, uint8_t* shown);
