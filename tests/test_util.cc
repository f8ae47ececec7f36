/*
 * Reads files whole, builds the failure-report regex, and overrides the process-wide time zone
 * until LocalZone's destructor restores it.
 */
#include "test_util.h"

#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <iterator>

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FailureReportPattern(int errorNumber) {
  // `\1` demands that the second address repeats the first.
  return "Runtime error " + std::to_string(errorNumber) +
         " at 0x([0-9A-F]{8})\n  0x\\1\n((?:  0x[0-9A-F]{8}\n)+)\n";
}

LocalZone::LocalZone(const std::string& path) {
  const char* saved = getenv("TZ");
  hadTz_ = saved != nullptr;
  if (hadTz_) savedTz_ = saved;
  // The leading colon marks the rest as a zone file path; tzset must follow each change to TZ.
  setenv("TZ", (":" + path).c_str(), 1);
  tzset();
}

LocalZone::~LocalZone() {
  if (hadTz_) {
    setenv("TZ", savedTz_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

int32_t LocalZone::OffsetAt(int64_t now) {
  const time_t time = static_cast<time_t>(now);
  struct tm parts;
  if (localtime_r(&time, &parts) == nullptr) return -1;
  return static_cast<int32_t>(parts.tm_gmtoff);
}
