// Small helpers that unit and end-to-end tests share.
#pragma once

#include <stdint.h>

#include <string>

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

// The bytes of a text.
inline std::string Str(const ShortText& text) { return std::string(text.chars, text.length); }

// The failure report for `errorNumber` as a regular expression: its first
// line with the failure address (group 1), that address again, one or more
// trace lines (group 2), an empty line.
std::string FailureReportPattern(int errorNumber);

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
