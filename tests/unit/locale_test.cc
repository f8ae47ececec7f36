#include "base/locale.h"

#include <gtest/gtest.h>

namespace {

TEST(Locale, NamesUtf8ByItsFirstSetting) {
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {"C.UTF-8", nullptr, nullptr, true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, "C.UTF-8", "C", true},
      {"C", nullptr, "C.UTF-8", false},
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, nullptr, false},
      {"", "", "C.UTF-8", true},                     // set but empty counts as unset
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},  // the part before '@'
      {nullptr, nullptr, "en_US.Utf8", true},        // any case
      {nullptr, nullptr, "UTF-8", true},             // no '.': the whole value
      {nullptr, nullptr, "C.UTF-16", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "utf8@x", false},  // no '.': the whole value, '@' and all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
