#include "base/display_filter.h"

namespace {

constexpr uint8_t kShownInstead = '?';

bool IsC1(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; }

// A byte on its own, outside any well-formed character.
uint8_t AloneShown(uint8_t byte) {
  const bool control = (byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\b' && byte != '\t') ||
                       byte == 0x7F || IsC1(byte);
  return control ? kShownInstead : byte;
}

// The length of the character that `lead` starts; 0 for a byte that
// starts none (ASCII, a continuation byte, C0, C1, F5-FF).
uint8_t CharacterLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` can follow the bytes held so far. The second byte's range
// depends on the first: it rules out overlong forms, surrogates and code
// points past U+10FFFF.
bool Continues(const DisplayFilter& filter, uint8_t byte) {
  uint8_t low = 0x80, high = 0xBF;
  if (filter.heldCount == 1) {
    switch (filter.held[0]) {
      case 0xE0:
        low = 0xA0;
        break;
      case 0xED:
        high = 0x9F;
        break;
      case 0xF0:
        low = 0x90;
        break;
      case 0xF4:
        high = 0x8F;
        break;
      default:
        break;
    }
  }
  return byte >= low && byte <= high;
}

size_t Release(DisplayFilter& filter, uint8_t* shown) {
  const size_t count = filter.heldCount;
  for (size_t i = 0; i < count; ++i) shown[i] = AloneShown(filter.held[i]);
  filter.heldCount = 0;
  return count;
}

// A complete character: unchanged, but for the encoded C1 controls.
size_t Complete(DisplayFilter& filter, uint8_t last, uint8_t* shown) {
  const bool encodedC1 = filter.length == 2 && filter.held[0] == 0xC2 && IsC1(last);
  const size_t count = filter.heldCount;
  for (size_t i = 0; i < count; ++i) shown[i] = encodedC1 ? kShownInstead : filter.held[i];
  shown[count] = encodedC1 ? kShownInstead : last;
  filter.heldCount = 0;
  return count + 1;
}

}  // namespace

size_t ShowByte(DisplayFilter& filter, uint8_t byte, uint8_t* shown) {
  // Outside UTF-8 every byte stands alone.
  if (!filter.utf8) {
    shown[0] = AloneShown(byte);
    return 1;
  }
  size_t count = 0;
  if (filter.heldCount > 0) {
    if (Continues(filter, byte)) {
      if (filter.heldCount + 1 == filter.length) return Complete(filter, byte, shown);
      filter.held[filter.heldCount++] = byte;
      return 0;
    }
    count = Release(filter, shown);  // ill-formed: the byte starts afresh
  }
  filter.length = CharacterLength(byte);
  if (filter.length == 0) {
    shown[count] = AloneShown(byte);
    return count + 1;
  }
  filter.held[0] = byte;
  filter.heldCount = 1;
  return count;
}

size_t EndShownText(DisplayFilter& filter, uint8_t* shown) { return Release(filter, shown); }
