// Runs a built program as a separate process and collects what it shows.
//
// Contract: the programs are those built beside the tests, or those in
// NOTICE_PROGRAM_DIR when it is set (ProgramPath). Every run starts with
// the default action for every signal and none blocked, as from a login
// shell, unless the set-up blocks some (a program must not rely on an
// inherited disposition), with exactly the environment, working directory,
// user and limits of its RunSetup, and with no descriptor open but 0, 1 and
// 2 as the set-up gives them. A run still going after its time limit is
// killed and fails the test; one whose mount or chroot can't be arranged
// ends with one of the statuses below, so that the test can skip.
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
  std::string directory;                 // working directory
  std::vector<std::string> environment;  // the whole environment
  std::vector<int> closedDescriptors;    // standard descriptors closed at the start
  bool asUnprivilegedUser = false;       // drop root to nobody first
  std::string readOnlyDirectory;         // mount an empty read-only file system here
  std::string timezoneFile;              // mounted over /etc/timezone for the run
  long fileSizeLimit = -1;               // RLIMIT_FSIZE in bytes; -1: none
  long stackLimit = -1;                  // RLIMIT_STACK in bytes; -1: as inherited
  std::string inputFile;                 // descriptor 0 reads this file, not /dev/null
  std::string outputFile;                // descriptor 1 goes to this file, not to the pipe
  bool outputReaderGone = false;         // descriptor 1 is a pipe whose reader has closed
  std::string rootDirectory;             // run in a chroot here, the program copied to its top
  long openFilesLimit = -1;              // RLIMIT_NOFILE; -1: as inherited
  std::vector<int> blockedSignals;   // blocked at the start, as a caller built around sigwait passes them on
  std::vector<std::string> wrapper;  // a command the program runs under (strace and its options), path first
  int timeLimitSeconds = 10;         // killed, and the test failed, past this
};

// Exit status of a run whose mount or chroot could not be arranged.
constexpr int kNoReadOnlyMount = 122;
constexpr int kNoTimezoneMount = 116;
constexpr int kNoChroot = 126;

// Full path of a built program, such as "VORLANT.LNX".
std::string ProgramPath(const std::string& program);

// True when the program file is statically linked (it names no loader).
bool IsStaticProgram(const std::string& path);

// One run to its end; a run still going after its time limit is killed and
// fails the test.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunSetup& setup);

// In a child process that is to become `command` (its program path first):
// descriptors 0, 1 and 2 from `input`, `output` and `errors`, the rest
// closed, the working directory, user, open-file limit and blocked signals
// of `setup`, no core file, every signal's default action; then the
// program. Ends the child with 120 or
// 121 when the directory or the user can't be taken.
[[noreturn]] void ExecCommand(const std::vector<std::string>& command, const RunSetup& setup, int input,
                              int output, int errors);

// uid and gid the unprivileged runs take.
constexpr uid_t kNobody = 65534;
