#include "base/locale.h"

#include <stddef.h>
#include <string.h>

#include "base/platform.h"

namespace {

// True when the `length` bytes at `text` are `lower` but for the case of
// ASCII letters; the locale's own idea of case plays no part.
bool SameLettersIgnoringCase(const char* text, size_t length, const char* lower) {
  if (strlen(lower) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// The character set a locale value names: after its first '.' up to any
// '@', or the whole value when it has no '.'.
bool CharacterSetIsUtf8(const char* value) {
  const char* set = value;
  size_t length = strlen(value);
  const char* dot = strchr(value, '.');
  if (dot != nullptr) {
    set = dot + 1;
    const char* at = strchr(set, '@');
    length = at == nullptr ? strlen(set) : static_cast<size_t>(at - set);
  }
  return SameLettersIgnoringCase(set, length, "utf-8") || SameLettersIgnoringCase(set, length, "utf8");
}

}  // namespace

bool NamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* const settings[] = {lcAll, lcCtype, lang};
  for (const char* value : settings) {
    if (value != nullptr && value[0] != '\0') return CharacterSetIsUtf8(value);
  }
  return false;
}

bool LocaleIsUtf8() {
  return NamesUtf8(System.environment("LC_ALL"), System.environment("LC_CTYPE"), System.environment("LANG"));
}
