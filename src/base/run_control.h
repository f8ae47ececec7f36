// The start and end of a run, the failure stop and the program arguments.
//
// A run starts with StartRun, which sets up the standard texts and runs the
// registered start steps in order. It ends in exactly one of two ways, and
// neither returns: EndRun (no report) or FailRun (the failure report on
// descriptor 1, exit status = error number modulo 256). Both first run the
// finish steps of the started start steps, in reverse order. Files still open
// are neither written out nor closed.
#pragma once

#include <stdint.h>

#include "base/short_text.h"
#include "base/text_file.h"

// The standard texts: output on descriptor 1, and the failure report's own
// text on descriptor 1. Both write their text out at the end of every write
// statement. (Nothing of a run reads standard input.)
extern TextFile StdOutputText;
extern TextFile ReportText;

using RunStep = void (*)();

// Adds a start step, with its finish step or null, to the end of the table.
// Called before StartRun.
void RegisterStartStep(RunStep start, RunStep finish);

// Gives closed standard descriptors a file that takes no text, holds off the
// signals of failed writes (SIGPIPE, SIGXFSZ: such a write fails instead),
// clears the pending error and the files the run knows (run_files.h), sets
// up the standard texts, keeps the arguments and runs the start steps.
void StartRun(int argc, char** argv);

// Ends the run without a report. Exit status 0 unless the caller reports a
// failure through it.
[[noreturn]] void EndRun(uint8_t exitStatus = 0);

// Ends the run with the failure report for `errorNumber`.
[[noreturn]] void FailRun(uint16_t errorNumber);

// Returns when no error is pending; otherwise takes the number and ends the
// run with FailRun, the report naming the code address after this call.
void CheckIo();

// Number of arguments after the program name.
int ArgumentCount();

// Argument n (1-based) as shown: whole up to 254 bytes, else its first 254;
// empty for n beyond ArgumentCount.
ShortText ArgumentText(int n);

// Argument n whole, for opening; "" for n beyond ArgumentCount.
const char* ArgumentName(int n);
