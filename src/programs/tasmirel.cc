// TASMIREL: the acceptance notice. The build sets PROGRAM_SYSTEM to "LNX" or
// "BSD", the only text that differs between the Linux and FreeBSD programs.
#include "core/notice_run.h"

namespace {

const NoticeTexts kTasmirelTexts = {
    .title = "TASMIREL/" PROGRAM_SYSTEM,
    .tagLine = "    An example utility for QUIRDO v0.11.beta",
    .usageFirstLine = "A small example utility of TASMIREL procedure for",
    .usageLine = "Usage: TASMIREL." PROGRAM_SYSTEM " <new_segment_file> <old_segment_file> <outfile>",
    .newLine = {.lead = "New segment file ", .tail = " was accepted"},
    .oldLine = {.lead = "instead of old segment file ", .tail = ""},
    .commaBeforeOldLine = false,
};

}  // namespace

int main(int argc, char** argv) { RunNoticeProgram(argc, argv, kTasmirelTexts); }
