/*
 * Builds the bytes a terminal should receive, splits a recorded stream at its cursor queries, and
 * composes the command lines that start runs. Wording comes from the deliverable's table and
 * Notice; colours and line ends are put in here. The banner ends with yellow still set, so
 * whatever follows it has to switch the rendition itself.
 */
#include "programs/terminal_screens.h"

#include "programs/end_to_end.h"

const std::string kQuery = "\x1b[6n";
const std::string kHome = "\x1b[H";
const std::string kDefault = "\x1b[m";
const std::string kWhite = "\x1b[1m";
// The leading 0 clears the yellow, which bold alone would leave in force.
const std::string kWhiteAgain = "\x1b[0;1m";
const std::string kLightCyan = "\x1b[0;1;36m";
const std::string kYellow = "\x1b[0;1;33m";
const std::string kCrLf = "\r\n";
const std::string kLfCr = "\n\r";
const std::string kDownOne = "\x1b[1B";

std::string ColouredBanner(const Deliverable& d, const std::string& lineEnd, const std::string& emptyLine) {
  return kWhite + d.title + kLightCyan + d.tagLine + lineEnd + kYellow + kMakersNotice + lineEnd + emptyLine;
}

std::string UsageRun(const Deliverable& d, const std::string& lineEnd, const std::string& emptyLine) {
  return ColouredBanner(d, lineEnd, emptyLine) + kDefault + d.usageFirstLine + lineEnd +
         "QUIRDO, v0.11.beta and later" + lineEnd + emptyLine + kWhite + d.usageLine + kDefault + lineEnd;
}

std::string NoticeRun(const Deliverable& d, const std::string& name) {
  std::string notice = Notice(d, name, kNewStamp);
  notice.replace(notice.size() - 1, 1, kCrLf);
  return ColouredBanner(d, kCrLf, kDownOne) + kWhiteAgain + notice;
}

std::string OnTerminal(std::string text) {
  // The step of 2 passes the inserted CR and its LF; a step of 1 would find the same LF again
  // without end.
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
  return text;
}

std::vector<std::string> PiecesAfterQueries(const std::string& received, std::string* before) {
  std::vector<std::string> pieces;
  // With no query, `before` takes the whole text and no piece is made.
  size_t at = received.find(kQuery);
  *before = received.substr(0, at);
  while (at != std::string::npos) {
    const size_t next = received.find(kQuery, at + kQuery.size());
    pieces.push_back(
        received.substr(at + kQuery.size(), next == std::string::npos ? next : next - at - kQuery.size()));
    at = next;
  }
  return pieces;
}

std::vector<std::string> InBackground(const std::string& program, const std::vector<std::string>& arguments) {
  // set -m gives the job a process group of its own, outside the terminal's foreground. Program
  // and arguments arrive as $0 and $@, so they need no quoting, and wait $! passes on the run's
  // status.
  std::vector<std::string> command = {"/bin/bash", "-c", "set -m; \"$0\" \"$@\" & wait $!",
                                      ProgramPath(program)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

std::vector<std::string> Together(const std::vector<std::string>& programs, const std::string& before,
                                  const std::string& after, const std::string& firstOutfile) {
  std::string script = before;
  for (size_t i = 0; i < programs.size(); ++i) {
    const std::string outfile =
        i == 0 && !firstOutfile.empty() ? firstOutfile : "out" + std::to_string(i) + ".txt";
    // Without job control a background command would read /dev/null. Each pid gets its own
    // variable since $! holds only the latest. "$i" works for one digit, so at most ten programs
    // fit.
    script +=
        "\"$" + std::to_string(i) + "\" NEW.SEG %o " + outfile + " 0<&1 & p" + std::to_string(i) + "=$!; ";
  }
  script += "s=0; ";
  // One failed run sets s to 1 for good, whatever the later ones return.
  for (size_t i = 0; i < programs.size(); ++i) script += "wait $p" + std::to_string(i) + " || s=1; ";
  script += after + "exit $s";
  std::vector<std::string> command = {"/bin/sh", "-c", script};
  command.insert(command.end(), programs.begin(), programs.end());
  return command;
}
