#include "core/notice_run.h"

#include <string.h>

#include "base/outfile.h"
#include "base/run_control.h"
#include "base/text_file.h"
#include "console/console.h"
#include "console/console_session.h"
#include "core/date_stamp.h"
#include "core/zone_offset.h"

namespace {

// Palette colours of the console text.
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kLightCyan = 11;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;

const char kMakersNotice[] = "Point-segment notice writer; free to use, copy and share.";
const char kUsageSecondLine[] = "QUIRDO, v0.11.beta and later";
const char kNewFileOpenFailure[] = "Error opening segment file : ";
const char kOldFileOpenFailure[] = "Error opening old segment file : ";
const char kOutfileOpenFailure[] = "Error creating outfile : ";

enum Argument { kNewSegmentFile = 1, kOldSegmentFile = 2, kOutfile = 3 };

// The one file handle of the run, opened in turn for each of the three files.
TextFile SegmentFile;
ShortText NewStamp;
ShortText OldStamp;

void WriteLineStatement(TextFile& file, const char* text) {
  WriteText(0, file, TextOf(text));
  EndLine(file);
  CheckIo();
}

void EmptyLineStatement(TextFile& file) {
  EndLine(file);
  CheckIo();
}

// The empty line and any open-failure message after it stay yellow.
void ShowBanner(const NoticeTexts& texts) {
  SetTextColor(kWhite);
  WriteText(0, StdOutputText, TextOf(texts.title));
  EndWrite(StdOutputText);
  CheckIo();
  SetTextColor(kLightCyan);
  WriteLineStatement(StdOutputText, texts.tagLine);
  SetTextColor(kYellow);
  WriteLineStatement(StdOutputText, kMakersNotice);
  EmptyLineStatement(StdOutputText);
}

[[noreturn]] void ShowUsage(const NoticeTexts& texts) {
  SetTextColor(kLightGrey);
  WriteLineStatement(StdOutputText, texts.usageFirstLine);
  WriteLineStatement(StdOutputText, kUsageSecondLine);
  EmptyLineStatement(StdOutputText);
  SetTextColor(kWhite);
  WriteText(0, StdOutputText, TextOf(texts.usageLine));
  EndWrite(StdOutputText);
  CheckIo();
  SetTextColor(kLightGrey);
  EmptyLineStatement(StdOutputText);
  EndRun();
}

// The message and the argument as fetched, then the end of the run with the
// open's error number as exit status: no notice was written.
[[noreturn]] void ShowOpenFailure(const char* message, Argument argument, uint16_t errorNumber) {
  WriteText(0, StdOutputText, TextOf(message));
  WriteText(0, StdOutputText, ArgumentText(argument));
  EndLine(StdOutputText);
  CheckIo();
  EndRun(static_cast<uint8_t>(errorNumber % 256));
}

// An open that failed: its message and the end of the run.
void TakeOpenFailure(Argument argument, const char* failureMessage) {
  const uint16_t errorNumber = TakeIoError();
  if (errorNumber != 0) ShowOpenFailure(failureMessage, argument, errorNumber);
}

// Files are opened under the whole argument; the shorter text is only shown.
void OpenSegmentFileForReading(Argument argument, const char* failureMessage) {
  AssignText(SegmentFile, ArgumentName(argument));
  OpenForReading(SegmentFile);
  TakeOpenFailure(argument, failureMessage);
}

void CreateOutfile() {
  AssignText(SegmentFile, ArgumentName(kOutfile));
  CreateForWriting(SegmentFile);
  TakeOpenFailure(kOutfile, kOutfileOpenFailure);
  ConsoleTakeOutfile(SegmentFile);
}

// The stamp of a segment file, which the outfile may then not overwrite.
ShortText StampOfSegmentFile(Argument argument, const char* failureMessage) {
  OpenSegmentFileForReading(argument, failureMessage);
  const ShortText stamp = FileDateStamp(SegmentFile);
  ProtectSegmentFile(SegmentFile);
  CloseText(SegmentFile);
  CheckIo();
  return stamp;
}

void WriteNotice(TextFile& file, const NoticeTexts& texts, bool oldFileGiven) {
  WriteText(0, file, NoticeLine(texts.newLine, DisplayName(ArgumentText(kNewSegmentFile)), NewStamp));
  // VORLANT ends line 1 as a statement of its own before deciding on the
  // comma: on the console the line is placed (and wrapped) at that point,
  // and the comma, or the line end, comes in the next write. The comma is
  // not part of the composed line, so the line can reach 256 characters.
  if (texts.commaBeforeOldLine) {
    EndWrite(file);
    CheckIo();
    if (oldFileGiven) WriteChar(0, file, ',');
  }
  EndLine(file);
  CheckIo();
  if (!oldFileGiven) return;
  WriteText(0, file, NoticeLine(texts.oldLine, DisplayName(ArgumentText(kOldSegmentFile)), OldStamp));
  EndLine(file);
  CheckIo();
}

}  // namespace

ShortText DisplayName(const ShortText& argument) {
  size_t start = argument.length;
  while (start > 0 && argument.chars[start - 1] != '\\') --start;
  return TextOf(argument.chars + start, argument.length - start);
}

bool IsOldFileMarker(const ShortText& argument) {
  return TextEquals(argument, "%o") || TextEquals(argument, "%O");
}

ShortText NoticeLine(const NoticeLineTexts& texts, const ShortText& name, const ShortText& stamp) {
  ShortText line = TextOf(texts.lead);
  AppendChar(line, '"');
  AppendText(line, name);
  AppendChar(line, '"');
  AppendText(line, " dated ");
  AppendText(line, stamp);
  AppendText(line, texts.tail);
  return line;
}

void RunNoticeProgram(int argc, char** argv, const NoticeTexts& texts) {
  RegisterStartStep(InitZoneOffset, nullptr);
  RegisterStartStep(ConsoleStartup, ConsoleShutdown);
  StartRun(argc, argv);
  ShowBanner(texts);
  if (ArgumentCount() < 3) ShowUsage(texts);
  const bool oldFileGiven = !IsOldFileMarker(ArgumentText(kOldSegmentFile));
  NewStamp = StampOfSegmentFile(kNewSegmentFile, kNewFileOpenFailure);
  if (oldFileGiven) OldStamp = StampOfSegmentFile(kOldSegmentFile, kOldFileOpenFailure);
  CreateOutfile();
  WriteNotice(SegmentFile, texts, oldFileGiven);
  CloseText(SegmentFile);
  CheckIo();
  SetTextColor(kWhite);
  WriteNotice(StdOutputText, texts, oldFileGiven);
  EndRun();
}
