// What the terminal receives from runs in terminal mode, as the tests
// expect it, and the command lines that start runs on a terminal the way a
// shell or a checker does.
#pragma once

#include <string>
#include <vector>

#include "programs/program_texts.h"

extern const std::string kQuery;       // the cursor-position query
extern const std::string kHome;        // the cursor to the top-left corner
extern const std::string kDefault;     // the default rendition
extern const std::string kWhite;       // from light grey
extern const std::string kWhiteAgain;  // from yellow
extern const std::string kLightCyan;
extern const std::string kYellow;
extern const std::string kCrLf;     // a line end above the bottom row
extern const std::string kLfCr;     // a line end on the bottom row
extern const std::string kDownOne;  // an empty line above the bottom row

// The banner as the terminal gets it, `lineEnd` being what a line end
// becomes and `emptyLine` what an empty line becomes.
std::string ColouredBanner(const Deliverable& d, const std::string& lineEnd, const std::string& emptyLine);

// The banner and the usage text as the terminal gets them.
std::string UsageRun(const Deliverable& d, const std::string& lineEnd, const std::string& emptyLine);

// The banner and the one-line notice about the new segment file, shown as
// `name` and echoed in white, from above the bottom row.
std::string NoticeRun(const Deliverable& d, const std::string& name = "NEW.SEG");

// Plain text as a terminal in its own settings shows it: each LF becomes CR LF.
std::string OnTerminal(std::string text);

// What the terminal gets after each query: one piece per query, in order;
// `before` receives what came before the first.
std::vector<std::string> PiecesAfterQueries(const std::string& received, std::string* before);

// A command line that runs `program` with `arguments` as a background job of
// a job-control shell, and waits for it.
std::vector<std::string> InBackground(const std::string& program, const std::vector<std::string>& arguments);

// A shell without job control starting runs together, run i a run of the
// program at path i, each writing out<i>.txt (the first `firstOutfile`
// when given, a shell word); `0<&1` gives each the terminal for input
// again. The shell ends with status 0 when every run did. `before` and
// `after` are commands around the runs.
std::vector<std::string> Together(const std::vector<std::string>& programs, const std::string& before = "",
                                  const std::string& after = "", const std::string& firstOutfile = "");
