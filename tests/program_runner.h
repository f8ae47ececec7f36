// Runs a built program as a separate process and collects what it shows.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramRun {
  std::string output;   // everything written to descriptor 1
  std::string errors;   // everything written to descriptor 2
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;       // the ending signal, 0 when it exited
};

struct RunSetup {
  std::string directory;                  // working directory
  std::vector<std::string> environment;   // the whole environment
  bool closeStandardDescriptors = false;  // start with 0, 1 and 2 closed
  bool asUnprivilegedUser = false;        // drop root to nobody first
  std::string readOnlyDirectory;          // mount an empty read-only file system here
  long fileSizeLimit = -1;                // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1: none
  std::string outputFile;                 // descriptor 1 goes to this file, not to the pipe
  bool outputReaderGone = false;          // descriptor 1 is a pipe whose reader has closed
};

// Exit status of a run whose read-only mount could not be arranged.
constexpr int kNoReadOnlyMount = 122;

// Full path of a built program, such as "VORLANT.LNX".
std::string ProgramPath(const std::string& program);

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunSetup& setup);

// A run with descriptors 0, 1 and 2 on a pseudo-terminal; the test plays the
// terminal: it records what arrives and may answer the cursor-position query.
struct TerminalScript {
  int columns = 80;
  int rows = 24;
  bool answers = true;  // answer ESC[6n with the position below
  int replyRow = 1;
  int replyColumn = 1;
  bool inputFromDevNull = false;  // descriptor 0 is not the terminal
};

struct TerminalRun {
  std::string received;  // every byte the program sent to the terminal
  int exitStatus = -1;
  bool queried = false;           // ESC[6n arrived
  bool settingsRestored = false;  // the terminal settings after equal those before
  long milliseconds = 0;
};

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSetup& setup, const TerminalScript& script);

// uid and gid the unprivileged runs take.
constexpr uid_t kNobody = 65534;
