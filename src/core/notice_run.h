// One run of a notice program: the banner, then the usage text or the notice
// about the new (and old) segment file, written into the outfile and echoed
// on the console.
#pragma once

#include "base/short_text.h"

// A notice line: lead, "name", " dated ", stamp, tail.
struct NoticeLineTexts {
  const char* lead;
  const char* tail;
};

// The texts that make one deliverable.
struct NoticeTexts {
  const char* title;  // shown with the tag line on the first line
  const char* tagLine;
  const char* usageFirstLine;  // usage text, before the common second line
  const char* usageLine;
  NoticeLineTexts newLine;  // about the new segment file, always written
  NoticeLineTexts oldLine;  // about the old one, when one is given
  bool commaBeforeOldLine;  // line 1 ends apart, with "," when line 2 follows
};

// The whole run; ends the process.
[[noreturn]] void RunNoticeProgram(int argc, char** argv, const NoticeTexts& texts);

// The text after the last backslash; the whole text when it holds none.
// The slash is an ordinary character here.
ShortText DisplayName(const ShortText& argument);

// True for exactly "%o" and "%O", which stand for a missing old segment file.
bool IsOldFileMarker(const ShortText& argument);

// One notice line, cut at 255 bytes.
ShortText NoticeLine(const NoticeLineTexts& texts, const ShortText& name, const ShortText& stamp);
