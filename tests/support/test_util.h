// Small helpers that unit and end-to-end tests share.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"

// The whole content of a file; "" when it can't be read.
std::string ReadFile(const std::string& path);

// Writes `bytes` to `path`, creating the directories on its way.
void WriteFixtureFile(const std::string& path, const std::string& bytes);

// A fresh, empty directory under the system's temporary directory.
std::string MakeTempDirectory();

// Removes a directory tree made by the tests.
void RemoveTree(const std::string& path);

// Seconds since 1970 of a date and time in UTC.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The stack a run is given to show that it needs little (RLIMIT_STACK).
constexpr long kSmallStackBytes = 32 * 1024;

// The bytes of a text.
inline std::string Str(const ShortText& text) { return std::string(text.chars, text.length); }

// A failure report as a run writes it (src/base/run_control.cc), each line
// ended by a line feed: "Runtime error N at 0xAAAAAAAA", N in decimal
// without leading zeros; the failure address again, "  0xAAAAAAAA"; one
// or more trace lines of the same form; an empty line. Every address is
// eight upper-case hexadecimal digits.
struct FailureReport {
  int errorNumber = 0;
  uint32_t address = 0;         // of the failed statement
  std::vector<uint32_t> trace;  // where each routine returns to, innermost first
};

// `text` read as one whole failure report, nothing before or after it;
// nullopt when any byte differs from the layout above.
std::optional<FailureReport> ParseFailureReport(std::string_view text);

// Whether `text` is one whole failure report for `errorNumber`.
bool IsFailureReport(std::string_view text, int errorNumber);

// Points the C library's local time at a zone file while it lives, and puts
// TZ back afterwards.
class LocalZone {
 public:
  explicit LocalZone(const std::string& path);
  ~LocalZone();
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

  // The offset in force at `now`, seconds east of UTC; -1 when unknown.
  static int32_t OffsetAt(int64_t now);

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};
