// The manual page against the programs: every exit status its EXIT STATUS
// list gives, for every error it names, comes out of a run; and every
// command of its EXAMPLES writes what the page says it writes. Read from
// the pages the build made, so that a change of either side shows here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "programs/end_to_end.h"
#include "support/test_util.h"

namespace {

const char kStrace[] = "/usr/bin/strace";

// The lines of a section (".SH NAME" up to the next ".SH") of the page.
std::vector<std::string> Section(const std::string& page, const std::string& name) {
  std::istringstream in(page);
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line == ".SH " + name;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// Roff's escapes as the reader sees them: "\-" is a minus, "\e" a
// backslash; a request's name (".B ") goes.
std::string Plain(std::string line) {
  if (line.rfind(".", 0) == 0) {
    const size_t space = line.find(' ');
    line = space == std::string::npos ? "" : line.substr(space + 1);
  }
  for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
  for (size_t at; (at = line.find("\\e")) != std::string::npos;) line.replace(at, 2, "\\");
  return line;
}

// The EXIT STATUS list: each numbered entry's text.
std::map<int, std::string> ExitStatuses(const std::string& page) {
  const std::vector<std::string> lines = Section(page, "EXIT STATUS");
  std::map<int, std::string> entries;
  int current = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == ".TP" && i + 1 < lines.size()) {
      const std::string tag = Plain(lines[++i]);
      current =
          !tag.empty() && tag.find_first_not_of("0123456789") == std::string::npos ? std::stoi(tag) : -1;
    } else if (lines[i] == ".PP") {
      current = -1;
    } else if (current >= 0) {
      entries[current] += Plain(lines[i]) + " ";
    }
  }
  return entries;
}

// The error names (ENOENT, ...) an entry gives: words of an E and two or
// more capitals or digits.
std::set<std::string> ErrorNames(const std::string& text) {
  const auto inName = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  std::set<std::string> names;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != 'E' || (at > 0 && (inName(text[at - 1]) || (text[at - 1] >= 'a' && text[at - 1] <= 'z'))))
      continue;
    size_t end = at + 1;
    while (end < text.size() && inName(text[end])) ++end;
    const bool wordEnds = end == text.size() || !(text[end] >= 'a' && text[end] <= 'z');
    if (end - at >= 3 && wordEnds) names.insert(text.substr(at, end - at));
    at = end;
  }
  return names;
}

// The preformatted blocks (.nf to .fi) of a section, each as its lines.
std::vector<std::vector<std::string>> Blocks(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> blocks;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line == ".nf") {
      blocks.emplace_back();
      inside = true;
    } else if (line == ".fi") {
      inside = false;
    } else if (inside) {
      blocks.back().push_back(Plain(line));
    }
  }
  return blocks;
}

class DocumentsTest : public EndToEndTest {
 protected:
  static std::string Page(const Deliverable& d) {
    const std::string page = ReadFile(std::string(MANUAL_PAGE_DIR) + "/" + d.program + ".1");
    EXPECT_FALSE(page.empty()) << "no manual page for " << d.program;
    return page;
  }
  // A run under strace that fails every open of NEW.SEG with `error`.
  ProgramRun RunWithOpenFailing(const Deliverable& d, const std::string& error) {
    setup_.wrapper = {kStrace, "-o",      "/dev/null", "-e",           "inject=open,openat:error=" + error,
                      "-P",    "NEW.SEG", "-P",        Work("NEW.SEG")};
    const ProgramRun run = Run(d.program, {"NEW.SEG", "%o", "out.txt"});
    setup_.wrapper.clear();
    return run;
  }
};

// Every status of the list comes out of a run: 0 after the notice and
// after the usage text, 101 with the failure report after a failed write,
// and for each error an entry names, an open of the new segment file that
// fails with it (strace makes it fail), with the open-failure message.
TEST_F(DocumentsTest, ExitStatusesAreThoseTheManualPageLists) {
  REQUIRE_ZONE();
  if (std::system((std::string(kStrace) + " -o /dev/null true >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "strace is not installed or may not trace here";
  const Deliverable& d = kDeliverables[0];
  const std::map<int, std::string> listed = ExitStatuses(Page(d));
  ASSERT_FALSE(listed.empty());
  std::set<int> caused;

  ASSERT_TRUE(listed.count(0) == 1 && listed.at(0).find("notice") != std::string::npos &&
              listed.at(0).find("usage") != std::string::npos)
      << "the list gives 0 for the notice and the usage text";
  EXPECT_EQ(Run(d.program, {"NEW.SEG", "OLD.SEG", "out.txt"}).exitStatus, 0) << "the notice";
  EXPECT_EQ(Run(d.program, {"NEW.SEG"}).exitStatus, 0) << "the usage text";
  caused.insert(0);

  ASSERT_TRUE(listed.count(kErrorWriteFailed) == 1 &&
              listed.at(kErrorWriteFailed).find("failure report") != std::string::npos)
      << "the list gives 101 for a failed write, with the failure report";
  const ProgramRun failed = Run(d.program, {"NEW.SEG", "%o", "/dev/full"});
  EXPECT_EQ(failed.exitStatus, kErrorWriteFailed);
  EXPECT_TRUE(IsFailureReport(failed.output.substr(Banner(d).size()), kErrorWriteFailed)) << failed.output;
  caused.insert(kErrorWriteFailed);

  for (const auto& [status, text] : listed) {
    for (const std::string& error : ErrorNames(text)) {
      const ProgramRun run = RunWithOpenFailing(d, error);
      EXPECT_EQ(run.exitStatus, status) << error;
      EXPECT_EQ(run.output, Banner(d) + "Error opening segment file : NEW.SEG\n") << error;
      caused.insert(run.exitStatus);
    }
  }
  for (const auto& [status, text] : listed)
    EXPECT_EQ(caused.count(status), 1u) << status << " is never caused";

  // An interrupted open is made again, as the list's introduction says.
  const ProgramRun interrupted = RunWithOpenFailing(d, "EINTR:when=1");
  EXPECT_EQ(interrupted.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work("out.txt")), Notice(d, "NEW.SEG", kNewStamp));
}

// Each example's commands, run in a directory holding NEW.SEG and OLD.SEG,
// write what the page says: notice.txt holds the two lines the page shows
// under "The notice", or the first alone; `cat` shows the notice alone.
// The segment files have the times the page shows.
TEST_F(DocumentsTest, ManualPageExamplesWriteWhatThePageShows) {
  REQUIRE_ZONE();
  for (const Deliverable& d : kDeliverables) {
    const std::string page = Page(d);
    const std::vector<std::vector<std::string>> notice = Blocks(Section(page, "DESCRIPTION"));
    ASSERT_EQ(notice.size(), 1u) << d.program << ": one block of notice lines";
    ASSERT_EQ(notice[0].size(), 2u) << d.program;
    const std::string twoLines = notice[0][0] + "\n" + notice[0][1] + "\n";
    EXPECT_EQ(twoLines, Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp)) << d.program;
    const std::string oneLine = Notice(d, "NEW.SEG", kNewStamp);

    const std::vector<std::vector<std::string>> examples = Blocks(Section(page, "EXAMPLES"));
    ASSERT_EQ(examples.size(), 3u) << d.program;
    const std::string expected[3][2] = {{twoLines, ""}, {oneLine, ""}, {twoLines, twoLines}};
    for (size_t i = 0; i < examples.size(); ++i) {
      std::string script = "PATH=" + ProgramPath("") + ":$PATH\n";
      for (const std::string& line : examples[i]) script += line + "\n";
      std::filesystem::remove(Work("notice.txt"));
      setup_.wrapper = {"/bin/sh", "-c", script, "sh"};
      const ProgramRun run = Run(d.program, {});
      setup_.wrapper.clear();
      EXPECT_EQ(run.exitStatus, 0) << d.program << ": " << script;
      EXPECT_EQ(ReadFile(Work("notice.txt")), expected[i][0]) << d.program << ": " << script;
      if (i == 2) {
        EXPECT_EQ(run.output, expected[i][1]) << d.program << ": " << script;
      }
    }
  }
}

}  // namespace
