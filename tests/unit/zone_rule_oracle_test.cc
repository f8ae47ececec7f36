// The footer rule reader against the C library's: generated rules, each the
// footer of a zone file of its own, read through OffsetFromZoneData and
// through localtime_r with TZ naming the file, at instants spread over
// 1970-2100, around the rule's own changes and now. The file's one
// transition lies at 1970-01-01 00:00 UTC, since the C library reads the
// footer only from a file's last transition on.
//
// Where readers of these rules legitimately disagree the test gives no
// verdict and counts the instant instead. The C library looks only at the
// two changes of the instant's UTC year; the zone code runs daylight time
// from each start to the first end after it, across the new year. The two
// answers differ only in a year whose order of start and end differs from
// the year before's, or into which a change of the year before or after
// falls.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/zone_offset.h"
#include "support/test_util.h"
#include "support/zone_fixture.h"

namespace {

constexpr int kRules = 3000;
constexpr uint64_t kSeed = 20261216;
constexpr int kSpreadInstants = 24;
constexpr int kYearsAroundChanges = 10;  // besides 1970, 2100 and this year
constexpr int32_t kBlockOffset = 7;      // the file's one type: a refused footer shows
constexpr int kReportedRules = 20;

struct RuleDay {
  char form;  // 'M' (Mm.w.d), 'J' (Jn) or 'n'
  int month, week, weekday;
  int day;
  int32_t time;  // seconds past local midnight
};

struct GeneratedRule {
  std::string text;
  std::string standardName, daylightName;  // unquoted
  int32_t standardWest = 0, daylightWest = 0;
  bool hasDaylight = false;
  RuleDay start{}, end{};
  bool extendedTimes = false;  // a rule time negative or past 24 hours
};

constexpr int kNamesOfEachForm = 48;

class Generator {
 public:
  // The names come from a fixed set: the C library keeps every zone name it
  // has seen in a list that it searches at each conversion, so a new name
  // for every rule would make the run slower with each rule.
  explicit Generator(uint64_t seed) : engine_(seed) {
    const char* const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char* const quotedChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
    for (int i = 0; i < kNamesOfEachForm; ++i) {
      std::string plain, quoted;
      const int plainLength = Between(3, 6), quotedLength = Between(3, 6);
      for (int k = 0; k < plainLength; ++k) plain += letters[Between(0, 51)];
      for (int k = 0; k < quotedLength; ++k) quoted += quotedChars[Between(0, 63)];
      plainNames_.push_back(plain);
      quotedNames_.push_back(quoted);
    }
  }

  int Between(int low, int high) {
    return low + static_cast<int>(engine_() % static_cast<uint64_t>(high - low + 1));
  }
  bool Chance(int percent) { return Between(0, 99) < percent; }
  int64_t Between64(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(engine_() % static_cast<uint64_t>(high - low + 1));
  }

  // A plain (letters) or quoted (letters, digits, signs) name of 3 to 6
  // characters; `name` gets it without its quotes.
  std::string Name(std::string& name) {
    const bool quoted = Chance(40);
    name = (quoted ? quotedNames_ : plainNames_)[static_cast<size_t>(Between(0, kNamesOfEachForm - 1))];
    return quoted ? "<" + name + ">" : name;
  }

  // [sign]h[h][:mm[:ss]] with hours from `low` to `high`; `negative` writes
  // the minus sign, else a plus sign now and then.
  std::string Clock(int low, int high, bool negative, int32_t& seconds) {
    const int hours = Between(low, high);
    const int fields = Between(1, 3);
    const int minutes = fields >= 2 ? Between(0, 59) : 0;
    const int secondsPart = fields == 3 ? Between(0, 59) : 0;
    std::string text = negative ? "-" : Chance(15) ? "+" : "";
    text += (hours < 10 && Chance(30) ? "0" : "") + std::to_string(hours);
    char part[8];
    if (fields >= 2) {
      std::snprintf(part, sizeof part, ":%02d", minutes);
      text += part;
    }
    if (fields == 3) {
      std::snprintf(part, sizeof part, ":%02d", secondsPart);
      text += part;
    }
    seconds = (negative ? -1 : 1) * (hours * 3600 + minutes * 60 + secondsPart);
    return text;
  }

  // An offset west of Greenwich: hours 0 to 24 either way.
  std::string Offset(int32_t& west) { return Clock(0, 24, Chance(50), west); }

  // ",date[/time]": the time defaulted, from 0 to 24 hours, negative down to
  // -167 or past a day up to 167 hours.
  std::string Date(RuleDay& date) {
    std::string text = ",";
    const int form = Between(0, 3);
    if (form <= 1) {
      date.form = 'M';
      date.month = Between(1, 12);
      date.week = Between(1, 5);
      date.weekday = Between(0, 6);
      text += "M" + std::to_string(date.month) + "." + std::to_string(date.week) + "." +
              std::to_string(date.weekday);
    } else if (form == 2) {
      date.form = 'J';
      date.day = Between(1, 365);
      text += "J" + std::to_string(date.day);
    } else {
      date.form = 'n';
      date.day = Between(0, 365);
      text += std::to_string(date.day);
    }
    const int kind = Between(0, 99);
    date.time = 2 * 3600;
    if (kind < 25) return text;
    if (kind < 60) return text + "/" + Clock(0, 24, false, date.time);
    const int reach = Chance(50) ? 48 : 167;
    if (kind < 80) return text + "/" + Clock(0, reach, true, date.time);
    return text + "/" + Clock(25, reach, false, date.time);
  }

  GeneratedRule Rule() {
    GeneratedRule rule;
    // One draw after the other, so that the seed gives the same rules with
    // every compiler.
    rule.text = Name(rule.standardName);
    rule.text += Offset(rule.standardWest);
    rule.hasDaylight = Chance(90);
    if (!rule.hasDaylight) return rule;
    rule.text += Name(rule.daylightName);
    rule.daylightWest = rule.standardWest - 3600;
    if (Chance(50)) rule.text += Offset(rule.daylightWest);
    rule.text += Date(rule.start);
    rule.text += Date(rule.end);
    for (const RuleDay& date : {rule.start, rule.end}) {
      rule.extendedTimes = rule.extendedTimes || date.time < 0 || date.time > 24 * 3600;
    }
    return rule;
  }

 private:
  std::mt19937_64 engine_;
  std::vector<std::string> plainNames_, quotedNames_;
};

int UtcYear(int64_t now) {
  const time_t time = static_cast<time_t>(now);
  struct tm parts;
  gmtime_r(&time, &parts);
  return parts.tm_year + 1900;
}

// The rule's day in `year` as seconds since 1970 at 00:00 UTC, worked out
// with the C library's calendar.
int64_t DayOf(const RuleDay& date, int year) {
  const int64_t newYear = Utc(year, 1, 1);
  if (date.form == 'n') return newYear + int64_t{date.day} * 86400;
  if (date.form == 'J') {
    const bool leap = Utc(year, 3, 1) - Utc(year, 2, 28) == 2 * 86400;
    return newYear + int64_t{date.day - 1 + (leap && date.day >= 60 ? 1 : 0)} * 86400;
  }
  const int64_t first = Utc(year, date.month, 1);
  const int64_t monthDays = (Utc(year, date.month + 1, 1) - first) / 86400;
  const time_t time = static_cast<time_t>(first);
  struct tm parts;
  gmtime_r(&time, &parts);
  int64_t day = (date.weekday - parts.tm_wday + 7) % 7 + 7 * (date.week - 1);
  while (day >= monthDays) day -= 7;
  return first + day * 86400;
}

struct Changes {
  int64_t start, end;
};

Changes ChangesIn(const GeneratedRule& rule, int year) {
  return {DayOf(rule.start, year) + rule.start.time + rule.standardWest,
          DayOf(rule.end, year) + rule.end.time + rule.daylightWest};
}

// Whether readers may answer differently at `now`: its UTC year's start
// and end come in another order than the year before's, or a change of the
// year before or after falls inside it. The order against the year after
// makes no difference to this year, so it doesn't count.
bool ReadersMayDisagree(const GeneratedRule& rule, int64_t now) {
  if (!rule.hasDaylight || rule.daylightWest == rule.standardWest) return false;
  const int year = UtcYear(now);
  const Changes before = ChangesIn(rule, year - 1), here = ChangesIn(rule, year),
                after = ChangesIn(rule, year + 1);
  if ((before.start > before.end) != (here.start > here.end)) return true;
  const int64_t low = Utc(year, 1, 1), high = Utc(year + 1, 1, 1);
  for (const int64_t change : {before.start, before.end, after.start, after.end}) {
    if (change >= low && change < high) return true;
  }
  return false;
}

// Spread over 1970-2100, now, and a second before, at and after each change
// of 1970, 2100, this year and some years between.
std::vector<int64_t> InstantsFor(const GeneratedRule& rule, Generator& generator, int64_t now) {
  const int64_t low = 0, high = Utc(2101, 1, 1) - 1;
  std::vector<int64_t> instants = {now};
  for (int i = 0; i < kSpreadInstants; ++i) instants.push_back(generator.Between64(low, high));
  if (!rule.hasDaylight) return instants;
  std::vector<int> years = {1970, 2100, UtcYear(now)};
  for (int i = 0; i < kYearsAroundChanges; ++i) years.push_back(generator.Between(1971, 2099));
  for (const int year : years) {
    const Changes changes = ChangesIn(rule, year);
    for (const int64_t change : {changes.start, changes.end}) {
      for (const int64_t instant : {change - 1, change, change + 1}) {
        if (instant >= low && instant <= high) instants.push_back(instant);
      }
    }
  }
  return instants;
}

std::string DateText(int64_t now) {
  const time_t time = static_cast<time_t>(now);
  struct tm parts;
  gmtime_r(&time, &parts);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return std::string(text) + " (" + std::to_string(now) + ")";
}

class ZoneRuleOracle : public testing::Test {
 protected:
  void SetUp() override { directory_ = MakeTempDirectory(); }
  void TearDown() override { RemoveTree(directory_); }

  std::string directory_;
};

TEST_F(ZoneRuleOracle, GeneratedFooterRulesAgreeWithTheCLibrary) {
  const FixtureBlock block = {{{0, 0}}, {{kBlockOffset, false}}};
  const int64_t now = static_cast<int64_t>(time(nullptr));
  Generator generator(kSeed);
  int64_t instants = 0, withoutVerdict = 0, mismatches = 0;
  int daylightRules = 0, reversedRules = 0, extendedRules = 0, version3 = 0, differingRules = 0;
  std::string report;
  for (int i = 0; i < kRules; ++i) {
    const GeneratedRule rule = generator.Rule();
    const char version = generator.Chance(50) ? '3' : '2';
    version3 += version == '3';
    daylightRules += rule.hasDaylight;
    const Changes changes2026 = ChangesIn(rule, 2026);
    reversedRules += rule.hasDaylight && changes2026.start > changes2026.end;
    extendedRules += rule.extendedTimes;
    const std::string bytes = ZoneFileVersion2(block, block, "\n" + rule.text + "\n", version);
    // A file name of its own: the C library keeps a file it has read as long
    // as TZ and the file's identity stay the same.
    const std::string path = directory_ + "/rule" + std::to_string(i);
    WriteFixtureFile(path, bytes);
    const LocalZone zone(path);
    bool ruleDiffers = false;
    for (const int64_t instant : InstantsFor(rule, generator, now)) {
      ++instants;
      const time_t time = static_cast<time_t>(instant);
      struct tm parts;
      ASSERT_NE(localtime_r(&time, &parts), nullptr) << rule.text;
      // The zone name shows that the C library read this rule and not an
      // earlier file or its fallback.
      ASSERT_TRUE(parts.tm_zone == rule.standardName || parts.tm_zone == rule.daylightName)
          << rule.text << ": the C library names " << parts.tm_zone;
      const int32_t expected = static_cast<int32_t>(parts.tm_gmtoff);
      const int32_t actual =
          OffsetFromZoneData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), instant);
      if (ReadersMayDisagree(rule, instant)) {
        ++withoutVerdict;
        continue;
      }
      if (actual == expected) continue;
      ++mismatches;
      if (ruleDiffers) continue;
      ruleDiffers = true;
      if (++differingRules <= kReportedRules) {
        report += "\n  " + rule.text + " (version " + version + ") at " + DateText(instant) + ": " +
                  std::to_string(actual) + ", the C library " + std::to_string(expected);
      }
    }
  }
  RecordProperty("rules", kRules);
  RecordProperty("instants", static_cast<int>(instants));
  RecordProperty("without_verdict", static_cast<int>(withoutVerdict));
  std::printf(
      "zone rule oracle: %d rules (%d with daylight time, %d of them southern in 2026, %d with rule times "
      "negative or past 24 hours; %d in version-3 files), %lld instants, %lld without verdict, %lld "
      "mismatches in %d rules\n",
      kRules, daylightRules, reversedRules, extendedRules, version3, static_cast<long long>(instants),
      static_cast<long long>(withoutVerdict), static_cast<long long>(mismatches), differingRules);
  EXPECT_EQ(mismatches, 0) << "first mismatch of the first rules that differ (offsets east of UTC):"
                           << report;
}

}  // namespace
