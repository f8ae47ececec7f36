// The texts of the four deliverables as the tests expect them, and the
// console and outfile texts built from them.
#pragma once

#include <ostream>
#include <string>

struct Deliverable {
  const char* program;
  bool rejection;  // VORLANT; TASMIREL gives the acceptance notice
  const char* title;
  const char* tagLine;
  const char* usageFirstLine;
  const char* usageLine;
};

extern const Deliverable kDeliverables[4];

// The banner's second line, the same in every deliverable.
extern const char kMakersNotice[];

void PrintTo(const Deliverable& deliverable, std::ostream* out);

// Console text as redirected output shows it on its 80-column model screen:
// a line longer than 80 characters is broken with a line feed.
std::string Redirected(const std::string& text);

// The banner: title and tag line, the maker's notice, an empty line.
std::string Banner(const Deliverable& d);

// The usage text that follows the banner.
std::string Usage(const Deliverable& d);

// The notice lines, each ended by a line feed; no old name: one line.
std::string Notice(const Deliverable& d, const std::string& newLineName, const std::string& newStamp,
                   const std::string& oldName = "", const std::string& oldStamp = "");

// The name of the zone that /etc/timezone gives, or "" when the runs can't
// be pointed at a zone of the test's own through TZDIR.
std::string SystemZoneName();
