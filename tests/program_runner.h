// Runs a built program as a separate process and collects what it shows.
// Every run starts with the default action for every signal and none
// blocked, as from a login shell: a program must not rely on an inherited
// disposition.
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
  long fileSizeLimit = -1;               // RLIMIT_FSIZE in bytes; -1: none
  long stackLimit = -1;                  // RLIMIT_STACK in bytes; -1: as inherited
  std::string inputFile;                 // descriptor 0 reads this file, not /dev/null
  std::string outputFile;                // descriptor 1 goes to this file, not to the pipe
  bool outputReaderGone = false;         // descriptor 1 is a pipe whose reader has closed
  std::string rootDirectory;             // run in a chroot here, the program copied to its top
  long openFilesLimit = -1;              // RLIMIT_NOFILE; -1: as inherited
  int timeLimitSeconds = 10;             // killed, and the test failed, past this
};

// Exit status of a run whose read-only mount or chroot could not be arranged.
constexpr int kNoReadOnlyMount = 122;
constexpr int kNoChroot = 126;

// Full path of a built program, such as "VORLANT.LNX".
std::string ProgramPath(const std::string& program);

// True when the program file is statically linked (it names no loader).
bool IsStaticProgram(const std::string& path);

// One run to its end; a run still going after its time limit is killed and
// fails the test.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunSetup& setup);

// How the program stands to the pseudo-terminal.
enum class TerminalSession {
  kLeader,                 // leads a session with the terminal as its controlling terminal
  kNoControllingTerminal,  // leads a session without a controlling terminal
  kForegroundJob,          // its own process group, in front, under another session leader
};

// What descriptor 0 is during the run.
enum class TerminalInput {
  kTerminal,          // the terminal, read and write
  kTerminalReadOnly,  // the terminal, opened for reading only
  kDevNull,
  kOtherTerminal,  // a second terminal
};

// What descriptor 1 is during the run.
enum class TerminalOutput {
  kTerminal,           // the terminal under its own name, read and write
  kTerminalWriteOnly,  // the terminal, opened for writing only
  kDevTty,             // /dev/tty, read and write: the controlling terminal
};

// What the session leader of a foreground job does once the job stops. It
// takes the terminal back first, as a job-control shell does.
enum class AfterStop {
  kForeground,                // gives the job the terminal again and continues it (fg)
  kBackground,                // sets its own settings and continues the job behind it (bg)
  kBackgroundThenForeground,  // bg, then fg 300 ms later
};

// A run with descriptors 1 and 2 on a pseudo-terminal that the test plays:
// it records what arrives and may answer the cursor-position query. Actions
// "at the query" happen when ESC[6n arrives.
struct TerminalScript {
  int columns = 80;
  int rows = 24;
  TerminalSession session = TerminalSession::kLeader;
  TerminalInput input = TerminalInput::kTerminal;
  bool answers = true;  // answer ESC[6n with the position below
  int replyRow = 1;
  int replyColumn = 1;
  bool replyInTwoPieces = false;  // the reply's "R" 200 ms after the rest
  std::string typedAhead;         // typed on the terminal before the program starts
  std::string keysAtQuery;        // typed at the query (a Ctrl-C, say) instead of the reply
  int signalAtQuery = 0;          // sent to the program at the query instead of the reply
  // A stopped program is checked, then continued as `afterStop` says; in the
  // foreground it is given the reply.
  AfterStop afterStop = AfterStop::kForeground;
  TerminalOutput output = TerminalOutput::kTerminal;
  bool signalKeysOff = false;        // the terminal starts with ISIG off (stty -isig)
  std::string fifoToRead;            // opened for reading once the job is continued, read to its end
  std::vector<std::string> command;  // run this instead of the program (a shell, say)
};

struct TerminalRun {
  std::string received;  // every byte the program sent to the terminal
  int exitStatus = -1;
  int signal = 0;                 // the ending signal, 0 when it exited
  bool queried = false;           // ESC[6n arrived
  bool settingsRestored = false;  // the terminal settings after equal those before
  bool stopped = false;           // the program stopped (and was continued)
  bool restoredWhileStopped = false;
  std::string leftInput;              // input the run left unread on the terminal
  std::string otherTerminalGot;       // what reached the second terminal
  std::string receivedAfterContinue;  // what the terminal got after the job went on in the background
  bool shellSettingsKept = false;     // the settings after equal those the leader set at bg
  std::string fifoGot;                // what was read from `fifoToRead`
  long milliseconds = 0;
};

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSetup& setup, const TerminalScript& script);

// uid and gid the unprivileged runs take.
constexpr uid_t kNobody = 65534;
