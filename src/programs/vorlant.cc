// VORLANT: the rejection notice. The build sets PROGRAM_SYSTEM to "LNX" or
// "BSD", the only text that differs between the Linux and FreeBSD programs.
#include "core/notice_run.h"

namespace {

const NoticeTexts kVorlantTexts = {
    .title = "VORLANT/" PROGRAM_SYSTEM,
    .tagLine = "     An example utility for QUIRDO v0.11.beta",
    .usageFirstLine = "A small example utility of VORLANT procedure for",
    .usageLine = "Usage: VORLANT." PROGRAM_SYSTEM " <new_segment_file> <old_segment_file> <outfile>",
    .newLine = {.lead = "Bad segment file ", .tail = " wasn't accepted"},
    .oldLine = {.lead = "old segment file ", .tail = " was accepted"},
    .commaBeforeOldLine = true,
};

}  // namespace

int main(int argc, char** argv) { RunNoticeProgram(argc, argv, kVorlantTexts); }
