/*
 * Keeps one table of fixed program texts and assembles from it the strings that a run's output is
 * compared with. Banner, Usage and Notice give plain text with bare line feeds, and Redirected
 * then adds the breaks for output that isn't a terminal. No state is kept between calls;
 * SystemZoneName alone depends on the machine, reading its file anew each time.
 */
#include "programs/program_texts.h"

#include <fstream>

// Tests pick entries by index, 0 for a rejection and 2 for an acceptance, so the order matters.
// The leading spaces align the tag lines: 11 + 5 and 12 + 4 both start them at column 17.
const Deliverable kDeliverables[4] = {
    {"VORLANT.LNX", true, "VORLANT/LNX", "     An example utility for QUIRDO v0.11.beta",
     "A small example utility of VORLANT procedure for",
     "Usage: VORLANT.LNX <new_segment_file> <old_segment_file> <outfile>"},
    {"VORLANT.BSD", true, "VORLANT/BSD", "     An example utility for QUIRDO v0.11.beta",
     "A small example utility of VORLANT procedure for",
     "Usage: VORLANT.BSD <new_segment_file> <old_segment_file> <outfile>"},
    {"TASMIREL.LNX", false, "TASMIREL/LNX", "    An example utility for QUIRDO v0.11.beta",
     "A small example utility of TASMIREL procedure for",
     "Usage: TASMIREL.LNX <new_segment_file> <old_segment_file> <outfile>"},
    {"TASMIREL.BSD", false, "TASMIREL/BSD", "    An example utility for QUIRDO v0.11.beta",
     "A small example utility of TASMIREL procedure for",
     "Usage: TASMIREL.BSD <new_segment_file> <old_segment_file> <outfile>"},
};

extern const char kMakersNotice[] = "Point-segment notice writer; free to use, copy and share.";

void PrintTo(const Deliverable& deliverable, std::ostream* out) { *out << deliverable.program; }

std::string Redirected(const std::string& text) {
  std::string shown;
  size_t column = 0;
  for (char c : text) {
    // The break waits for an 81st character: a line of exactly 80 gets none, one of 160 gets one.
    if (c != '\n' && column == 80) {
      shown += '\n';
      column = 0;
    }
    shown += c;
    column = c == '\n' ? 0 : column + 1;
  }
  return shown;
}

std::string Banner(const Deliverable& d) {
  return std::string(d.title) + d.tagLine + "\n" + kMakersNotice + "\n\n";
}

std::string Usage(const Deliverable& d) {
  return std::string(d.usageFirstLine) + "\nQUIRDO, v0.11.beta and later\n\n" + d.usageLine + "\n";
}

std::string Notice(const Deliverable& d, const std::string& newLineName, const std::string& newStamp,
                   const std::string& oldName, const std::string& oldStamp) {
  const bool withOld = !oldName.empty();
  std::string text = d.rejection ? "Bad segment file \"" : "New segment file \"";
  text += newLineName + "\" dated " + newStamp + (d.rejection ? " wasn't accepted" : " was accepted");
  // The cut comes before the comma and line feed, so a full rejection line with an old name has
  // them at indexes 255 and 256.
  text = text.substr(0, 255);
  if (d.rejection && withOld) text += ",";
  text += "\n";
  if (withOld) {
    text += d.rejection ? "old segment file \"" : "instead of old segment file \"";
    text += oldName + "\" dated " + oldStamp + (d.rejection ? " was accepted" : "");
    text += "\n";
  }
  return text;
}

std::string SystemZoneName() {
  std::ifstream in("/etc/timezone");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty() || name[0] == '/') return "";
  return name;
}
