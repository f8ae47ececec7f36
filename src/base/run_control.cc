#include "base/run_control.h"

#include <string.h>

#include "base/platform.h"
#include "base/run_files.h"

TextFile StdOutputText;
TextFile ReportText;

namespace {

constexpr int kMaxRunSteps = 4;
constexpr int kMaxTraceLines = 32;

struct RunStepEntry {
  RunStep start;
  RunStep finish;
};

RunStepEntry StepTable[kMaxRunSteps];
int RegisteredSteps = 0;
int StartedSteps = 0;

int ArgCount = 0;
char** ArgVector = nullptr;

// Where the failure was found: the address after the failed statement's check
// and the stack frame of the routine that holds that statement.
uintptr_t FailureAddress = 0;
void* const* FailureFrame = nullptr;
// The frame of the routine that started the run; the trace ends there.
void* const* OutermostFrame = nullptr;

// A text on descriptor 1, open for writing.
void SetUpStandardText(TextFile& file) {
  AssignText(file, "");
  file.descriptor = 1;
  file.mode = kTextWriting;
  file.actions = &kStandardTextActions;
}

void RunFinishSteps() {
  while (StartedSteps > 0) {
    --StartedSteps;
    if (StepTable[StartedSteps].finish != nullptr) StepTable[StartedSteps].finish();
  }
}

void AppendHex8(ShortText& text, uintptr_t address) {
  static const char kDigits[] = "0123456789ABCDEF";
  const uint32_t low = static_cast<uint32_t>(address);
  for (int shift = 28; shift >= 0; shift -= 4) AppendChar(text, kDigits[(low >> shift) & 0xF]);
}

void ReportAddressLine(uintptr_t address) {
  ShortText line = TextOf("  0x");
  AppendHex8(line, address);
  WriteText(0, ReportText, line);
  EndLine(ReportText);
}

// One line per routine active at the failure, from the one that holds the
// failed statement outward: the code address it returns to. Frames are
// followed only upward and only up to the run's outermost frame, so a broken
// chain ends the trace instead of reading stray memory.
void ReportTrace() {
  void* const* frame = FailureFrame;
  void* const* previous = nullptr;
  for (int line = 0; line < kMaxTraceLines && frame != nullptr; ++line) {
    if (frame <= previous || OutermostFrame == nullptr || frame > OutermostFrame) break;
    ReportAddressLine(reinterpret_cast<uintptr_t>(frame[1]));
    if (frame == OutermostFrame) break;
    previous = frame;
    frame = static_cast<void* const*>(frame[0]);
  }
}

void WriteFailureReport(uint16_t errorNumber) {
  ShortText first = TextOf("Runtime error ");
  AppendDecimal(first, errorNumber);
  AppendText(first, " at 0x");
  AppendHex8(first, FailureAddress);
  WriteText(0, ReportText, first);
  EndLine(ReportText);
  ReportAddressLine(FailureAddress);
  ReportTrace();
  EndLine(ReportText);
}

}  // namespace

void RegisterStartStep(RunStep start, RunStep finish) {
  if (RegisteredSteps == kMaxRunSteps) return;
  StepTable[RegisteredSteps++] = RunStepEntry{start, finish};
}

__attribute__((noinline)) void StartRun(int argc, char** argv) {
  SysOpenClosedStandardDescriptors();
  SysHoldOffWriteSignals();
  OutermostFrame = static_cast<void* const*>(static_cast<void* const*>(__builtin_frame_address(0))[0]);
  PendingIoError = 0;
  ResetRunFiles();
  FailureAddress = 0;
  FailureFrame = nullptr;
  SetUpStandardText(StdOutputText);
  SetUpStandardText(ReportText);
  ArgCount = argc > 0 ? argc - 1 : 0;
  ArgVector = argv;
  for (StartedSteps = 0; StartedSteps < RegisteredSteps;) {
    StepTable[StartedSteps].start();
    ++StartedSteps;  // a step counts as started once it has returned
  }
}

void EndRun(uint8_t exitStatus) {
  RunFinishSteps();
  SysExit(exitStatus);
}

__attribute__((noinline)) void FailRun(uint16_t errorNumber) {
  if (FailureFrame == nullptr) {
    // Called directly rather than from CheckIo: the caller is what failed.
    FailureAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    FailureFrame = static_cast<void* const*>(static_cast<void* const*>(__builtin_frame_address(0))[0]);
  }
  RunFinishSteps();
  WriteFailureReport(errorNumber);
  SysExit(errorNumber % 256);
}

__attribute__((noinline)) void CheckIo() {
  if (PendingIoError == 0) return;
  const uint16_t errorNumber = TakeIoError();
  FailureAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  FailureFrame = static_cast<void* const*>(static_cast<void* const*>(__builtin_frame_address(0))[0]);
  FailRun(errorNumber);
}

int ArgumentCount() { return ArgCount; }

ShortText ArgumentText(int n) {
  const char* argument = ArgumentName(n);
  const size_t length = strlen(argument);
  // A long argument comes as its first 254 bytes, one short of the limit.
  return TextOf(argument, length >= kShortTextMax ? kShortTextMax - 1 : length);
}

const char* ArgumentName(int n) {
  if (n < 1 || n > ArgCount || ArgVector == nullptr) return "";
  return ArgVector[n];
}
