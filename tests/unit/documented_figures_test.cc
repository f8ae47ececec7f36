// The figures the documents quote of the programs' bounds, held against the
// constants the programs use: a bound changed in the code fails here until
// the documents say it, and a sentence reworded fails until its row here
// follows it.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/outfile.h"
#include "base/short_text.h"
#include "base/text_file.h"
#include "console/console_session.h"
#include "core/zone_offset.h"
#include "core/zone_rule.h"
#include "support/test_util.h"

namespace {

// A file that can't be opened gives an empty string. No error is raised here; each row that
// searches the text then fails for want of a match.
std::string Read(const std::string& relative) {
  std::ifstream in(std::string(NOTICE_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page's running text as a reader sees it: requests' names dropped
// (".B TZ" reads "TZ"), roff's minus a minus, the lines joined.
std::string PageText(const std::string& source) {
  std::istringstream lines(source);
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    // Comment lines of the page are dropped first. They also start with a dot, so the step below
    // would keep their words as if a reader saw them.
    if (line.rfind(".\\\"", 0) == 0) continue;
    if (!line.empty() && line[0] == '.') {
      // Everything up to the first space is the request's name; a request without arguments leaves
      // an empty line. Quotes go as well, since on such a line they only group arguments.
      const size_t space = line.find(' ');
      line = space == std::string::npos ? "" : line.substr(space + 1);
      line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    }
    // The space keeps the last word of one line apart from the first of the next. Any surplus is
    // reduced to one space at the end, so a pattern with single spaces matches a sentence wherever
    // its lines break.
    text += line + " ";
  }
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// Markdown's running text: backticks dropped, the lines joined.
std::string MarkdownText(const std::string& source) {
  // Patterns are matched without markup, so a figure or name set in backticks reads as plain
  // words.
  std::string text = std::regex_replace(source, std::regex("`"), "");
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// A figure as the documents write it: digits, or a number word ("a" is
// one); -1 for anything else.
int FigureOf(const std::string& written) {
  static const char* const kWords[] = {"zero", "one",   "two",   "three", "four", "five",
                                       "six",  "seven", "eight", "nine",  "ten"};
  // Words are known up to ten and in lower case only; a larger figure has to be in digits to be
  // understood.
  for (int n = 0; n <= 10; ++n) {
    if (written == kWords[n]) return n;
  }
  if (written == "a") return 1;
  // No bound in the table is negative, so -1 for an unreadable figure fails the comparison rather
  // than passing by chance.
  if (written.empty() || written.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(written);
}

TEST(DocumentedFigures, AreTheBoundsTheProgramsUse) {
  const std::string page = PageText(Read("man/notice.1.in"));
  const std::string why = MarkdownText(Read("docs/behaviour.md"));
  // Each value is brought to the unit its sentence uses, such as milliseconds to seconds or bytes
  // to KiB. A sentence with two figures has two rows, each with the group round a different one.
  // Where one figure covers two errors, as for ENOMEM and EFAULT, the pattern is repeated, so both
  // have to map to the same number.
  const struct {
    // A reference, so page and why have to outlive the table.
    const std::string& text;
    const char* document;
    const char* pattern;  // the figure is its one group
    int value;
  } rows[] = {
      {page, "manual page", R"(waits at most (\w+) seconds? for the whole answer)",
       kReplyWaitMilliseconds / 1000},
      {page, "manual page", R"(A run waits at most (\w+) seconds? for its turn)",
       kTurnWaitMilliseconds / 1000},
      {page, "manual page", R"(gave up its turn after (\w+) seconds?)", kTurnWaitMilliseconds / 1000},
      {page, "manual page", R"(waited for at most (\w+) seconds)", kLockWaitMilliseconds / 1000},
      {page, "manual page", R"(stayed locked or moved for (\w+) seconds)", kLockWaitMilliseconds / 1000},
      {page, "manual page", R"(outfile's lock \(at most (\w+) seconds\))", kLockWaitMilliseconds / 1000},
      {page, "manual page", R"(argument is cut to its first (\d+) bytes)", kShortTextMax - 1},
      {page, "manual page", R"(a notice line to (\d+))", kShortTextMax},
      {page, "manual page", R"(names \(its first (\d+) bytes\))", static_cast<int>(kZoneNameCapacity)},
      {page, "manual page", R"(makes it \(up to (\d+) bytes\))", static_cast<int>(kPathCapacity) - 1},
      {page, "manual page", R"(at most (\d+) KiB)", static_cast<int>(kZoneFileCapacity / 1024)},
      {page, "manual page", R"(only the first (\d+) KiB)", static_cast<int>(kZoneFileCapacity / 1024)},
      {page, "manual page", R"(on an (\d+) by \d+ model screen)", kPlainColumns},
      {page, "manual page", R"(on an \d+ by (\d+) model screen)", kPlainRows},
      {page, "manual page", R"(lines longer than (\d+) characters)", kPlainColumns},
      {page, "manual page", R"(from the (\d+)th line end)", kPlainRows},
      {page, "manual page", R"(up to (\d+) hours)", kRuleTimeHoursLimit},
      {page, "manual page", R"(window wider or taller than (\d+))", kLargestScreen},
      {page, "manual page", R"(cannot be read, counts as (\d+) by \d+)", kPlainColumns},
      {page, "manual page", R"(cannot be read, counts as \d+ by (\d+))", kPlainRows},
      {page, "manual page", R"(outfile's buffer of (\d+) bytes)", kTextBufferSize},
      {why, "docs/behaviour.md", R"(shown text is cut to (\d+) bytes)", kShortTextMax - 1},
      {why, "docs/behaviour.md", R"(name counts to its (\d+)th byte)", static_cast<int>(kZoneNameCapacity)},
      {why, "docs/behaviour.md", R"(a static (\d+) KiB buffer)", static_cast<int>(kZoneFileCapacity / 1024)},
      {why, "docs/behaviour.md", R"(with a (\d+) KiB stack)", static_cast<int>(kSmallStackBytes / 1024)},
      {why, "docs/behaviour.md", R"(within (\w+) seconds? whoever else)", kReplyWaitMilliseconds / 1000},
      {why, "docs/behaviour.md", R"(\((\d+) for I/O errors)", OpenErrorNumber(EIO)},
      {why, "docs/behaviour.md", R"((\d+) for no memory and a bad address)", OpenErrorNumber(ENOMEM)},
      {why, "docs/behaviour.md", R"((\d+) for no memory and a bad address)", OpenErrorNumber(EFAULT)},
      {why, "docs/behaviour.md", R"((\d+) for an invalid argument)", OpenErrorNumber(EINVAL)},
  };
  for (const auto& row : rows) {
    // Has to be a named variable: the iterator keeps a pointer to the pattern for as long as it
    // runs.
    const std::regex pattern(row.pattern);
    int found = 0;
    // Goes through all matches, not just the first, so a figure quoted in several places has to be
    // right in each.
    for (std::sregex_iterator it(row.text.begin(), row.text.end(), pattern), end; it != end; ++it) {
      ++found;
      EXPECT_EQ(FigureOf((*it)[1]), row.value) << row.document << ": \"" << it->str() << "\"";
    }
    // Without this, a row whose pattern matches nothing would pass with no figure compared.
    EXPECT_GT(found, 0) << row.document << " no longer says /" << row.pattern << "/";
  }
}

}  // namespace
