/*
 * Gives tests their files, times, failure-report checks and local time zone. The report parser
 * works by consumption: small helpers each take one piece off the front of a shared view, so the
 * calls must follow the layout's order and whatever is left at the end decides the result. The
 * zone switch changes TZ for the whole process, so offsets asked for while one object lives come
 * from its zone file.
 */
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
  // mkdtemp overwrites the six X's in this buffer, so the same string then holds the name of the
  // new directory.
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
  // struct tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2. timegm
  // ignores TZ, so a living LocalZone doesn't shift the result.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return static_cast<int64_t>(timegm(&parts));
}

namespace {

// Takes `prefix` off the front of `text`; false, `text` as it was, when
// `text` doesn't start with it.
bool Take(std::string_view& text, std::string_view prefix) {
  // substr stops at the end of a shorter text, so a text that ends too early simply compares
  // unequal.
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Takes eight upper-case hexadecimal digits off the front of `text`.
bool TakeAddress(std::string_view& text, uint32_t& address) {
  if (text.size() < 8) return false;
  address = 0;
  // Each digit shifts the value by four bits, so eight fill the 32 exactly. On a bad digit `text`
  // is untouched, but `address` may hold a partial value.
  for (const char digit : text.substr(0, 8)) {
    if (digit >= '0' && digit <= '9') {
      address = address << 4 | static_cast<uint32_t>(digit - '0');
    } else if (digit >= 'A' && digit <= 'F') {
      address = address << 4 | static_cast<uint32_t>(digit - 'A' + 10);
    } else {
      return false;
    }
  }
  text.remove_prefix(8);
  return true;
}

// Takes a decimal number without leading zeros, of at most five digits
// (error numbers are 16-bit), off the front of `text`.
bool TakeDecimal(std::string_view& text, int& number) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // "0" passes, "07" and a six-digit number don't.
  if (digits == 0 || digits > 5 || (digits > 1 && text[0] == '0')) return false;
  number = 0;
  for (const char digit : text.substr(0, digits)) number = number * 10 + (digit - '0');
  text.remove_prefix(digits);
  return true;
}

}  // namespace

std::optional<FailureReport> ParseFailureReport(std::string_view text) {
  FailureReport report;
  uint32_t again = 0;
  // The || chain stops at the first piece that fails, so each piece is looked for only after those
  // before it were taken.
  if (!Take(text, "Runtime error ") || !TakeDecimal(text, report.errorNumber) || !Take(text, " at 0x") ||
      !TakeAddress(text, report.address) || !Take(text, "\n  0x") || !TakeAddress(text, again) ||
      again != report.address || !Take(text, "\n")) {
    return std::nullopt;
  }
  while (Take(text, "  0x")) {
    uint32_t returnsTo = 0;
    if (!TakeAddress(text, returnsTo) || !Take(text, "\n")) return std::nullopt;
    report.trace.push_back(returnsTo);
  }
  // At least one trace line is required, and only the closing empty line may remain.
  if (report.trace.empty() || text != "\n") return std::nullopt;
  return report;
}

bool IsFailureReport(std::string_view text, int errorNumber) {
  const std::optional<FailureReport> report = ParseFailureReport(text);
  return report.has_value() && report->errorNumber == errorNumber;
}

LocalZone::LocalZone(const std::string& path) {
  const char* saved = getenv("TZ");
  hadTz_ = saved != nullptr;
  // Copied before setenv, which may invalidate the pointer from getenv.
  if (hadTz_) savedTz_ = saved;
  // The leading colon has the C library take the rest as a zone file's name, not as a POSIX rule
  // string.
  setenv("TZ", (":" + path).c_str(), 1);
  tzset();
}

LocalZone::~LocalZone() {
  // An unset TZ and an empty one mean different things, so each is put back as it was.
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
  // localtime_r need not read TZ itself; it relies on the tzset calls above.
  if (localtime_r(&time, &parts) == nullptr) return -1;
  return static_cast<int32_t>(parts.tm_gmtoff);
}
