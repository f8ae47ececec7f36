// The locale's character set, as far as text shown on a terminal cares:
// whether its characters are UTF-8, so that the display rule
// (display_filter.h) can tell a character from a C1 control.
#pragma once

// True when a locale setting names the UTF-8 character set: the first of
// `lcAll`, `lcCtype` and `lang` that is set (not null) and not empty says
// "UTF-8" or "utf8", in any case, in its part after the first '.' up to any
// '@', or as its whole value when it holds no '.'.
bool NamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// True when the run's environment names a UTF-8 locale (NamesUtf8 of
// LC_ALL, LC_CTYPE and LANG).
bool LocaleIsUtf8();
