// The session leader of a foreground job, as a job-control shell is: it
// starts the command in a process group of its own, gives that group the
// terminal, takes the terminal back when the job stops (once every process
// of the group has stopped, as a shell waits for each process of a job it
// knows) and puts its own settings back (at the test's next command, so
// that the test sees first what the job left), continues the job in the
// foreground or behind it as the test commands, and reports on the job to
// the test.
//
// Contract: the terminal player (terminal_player.h) runs the leader in the
// child that leads the terminal's session; the test speaks to it through
// two pipes, one record per report and one byte per command, and its end
// follows the job's.
#pragma once

#include <string>
#include <vector>

#include "harness/program_runner.h"

// What the leader reports, one record per write on its report pipe.
enum class JobEvent : char {
  kStarted,                // `value` is the job's process id
  kStopped,                // the job stopped; the leader has the terminal back
  kContinuedInBackground,  // the leader set its line editor's settings and continued the job behind it
                           // (after a SIGTERM, for kTerminate)
  kContinuedInForeground,  // the leader gave the job the terminal and continued it
  kEnded,                  // `value` is the job's wait status; the leader ends too
};

struct JobReport {
  JobEvent event;
  int value;
};

// What the test tells the leader of a stopped job, one byte each.
enum class JobCommand : char {
  kForeground = 'f',  // give the job the terminal again and continue it (fg)
  kBackground = 'b',  // continue it behind the leader (bg)
  kTerminate = 't',   // SIGTERM and then SIGCONT, behind the leader (kill %1)
};

// Leads the job in this child process, which leads the terminal's session;
// `input`, `output` and `terminal` become the job's descriptors 0, 1 and 2.
// Reports go to `report`, commands come from `control`.
[[noreturn]] void LeadForegroundJob(const std::vector<std::string>& command, const RunSetup& setup, int input,
                                    int output, int terminal, int report, int control);
