// Notice lines composed from arbitrary arguments: never longer than a text
// can hold, and a display name is always the tail of its argument after the
// last backslash.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/run_control.h"
#include "core/notice_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Three zero-terminated arguments cut from the input.
  static char buffer[4096 * 3 + 3];
  if (size > sizeof buffer - 3) return 0;
  std::memcpy(buffer, data, size);
  buffer[size] = buffer[size + 1] = buffer[size + 2] = '\0';
  char program[] = "NOTICE";
  char* argv[5] = {program, buffer, nullptr, nullptr, nullptr};
  for (int n = 2; n <= 3; ++n) argv[n] = argv[n - 1] + std::strlen(argv[n - 1]) + 1;
  StartRun(4, argv);
  for (int n = 1; n <= 3; ++n) {
    const ShortText argument = ArgumentText(n);
    const size_t whole = std::strlen(ArgumentName(n));
    if (argument.length > 254 || argument.length > whole) std::abort();
    if (std::memcmp(argument.chars, ArgumentName(n), argument.length) != 0) std::abort();
    const ShortText name = DisplayName(argument);
    if (name.length > argument.length) std::abort();
    const char* tail = argument.chars + (argument.length - name.length);
    if (std::memcmp(name.chars, tail, name.length) != 0 ||
        std::memchr(name.chars, '\\', name.length) != nullptr) {
      std::abort();
    }
    if (name.length < argument.length && tail[-1] != '\\') std::abort();
    const NoticeLineTexts texts = {"instead of old segment file ", " wasn't accepted"};
    const ShortText line = NoticeLine(texts, name, ArgumentText(n % 3 + 1));
    if (line.length > kShortTextMax) std::abort();
  }
  return 0;
}
