// Runs a built program as a separate process and collects what it shows.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramRun {
  std::string output;  // everything written to descriptor 1
  std::string errors;  // everything written to descriptor 2
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;       // the ending signal, 0 when it exited
};

struct RunSetup {
  std::string directory;                 // working directory
  std::vector<std::string> environment;  // the whole environment
  bool closeStandardDescriptors = false; // start with 0, 1 and 2 closed
  bool asUnprivilegedUser = false;       // drop root to nobody first
  std::string readOnlyDirectory;         // mount an empty read-only file system here
};

// Exit status of a run whose read-only mount could not be arranged.
constexpr int kNoReadOnlyMount = 122;

// Full path of a built program, such as "VORLANT.LNX".
std::string ProgramPath(const std::string& program);

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunSetup& setup);

// uid and gid the unprivileged runs take.
constexpr uid_t kNobody = 65534;
