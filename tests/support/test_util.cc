#include "support/test_util.h"

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFixtureFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string MakeTempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "notice-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) abort();
  return pattern;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return static_cast<int64_t>(timegm(&parts));
}

std::string FailureReportPattern(int errorNumber) {
  return "Runtime error " + std::to_string(errorNumber) +
         " at 0x([0-9A-F]{8})\n  0x\\1\n((?:  0x[0-9A-F]{8}\n)+)\n";
}

LocalZone::LocalZone(const std::string& path) {
  const char* saved = getenv("TZ");
  hadTz_ = saved != nullptr;
  if (hadTz_) savedTz_ = saved;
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
