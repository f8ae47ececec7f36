// The four built programs run on real files; their console text, outfile
// and exit status are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "programs/end_to_end.h"
#include "support/test_util.h"
#include "support/zone_fixture.h"

namespace {

using ProgramTest = EachProgramTest;

TEST_P(ProgramTest, FewerThanThreeArgumentsShowTheUsage) {
  const Deliverable& d = GetParam();
  const auto before = Snapshot();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"NEW.SEG"}, {"NEW.SEG", "OLD.SEG"}}) {
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.output, Banner(d) + Usage(d)) << arguments.size() << " arguments";
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(ProgramTest, NoticeGoesToTheOutfileAndTheConsole) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string withOld = Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp);
  const std::string withoutOld = Notice(d, "NEW.SEG", kNewStamp);
  const struct {
    std::vector<std::string> arguments;
    std::string notice;
  } cases[] = {
      {{"NEW.SEG", "OLD.SEG", "out.txt"}, withOld},
      {{"NEW.SEG", "OLD.SEG", "out.txt", "ignored", "also ignored"}, withOld},
      {{"NEW.SEG", "%o", "out.txt"}, withoutOld},
      {{"NEW.SEG", "%O", "out.txt"}, withoutOld},
      {{"NEW.SEG", "NEW.SEG", "out.txt"}, Notice(d, "NEW.SEG", kNewStamp, "NEW.SEG", kNewStamp)},
  };
  for (const auto& c : cases) {
    WriteFixtureFile(Work("out.txt"), std::string(600, 'x'));  // an existing outfile is replaced
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.output, Banner(d) + c.notice) << c.arguments[1];
    EXPECT_EQ(ReadFile(Work("out.txt")), c.notice) << c.arguments[1];
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
  }
}

TEST_P(ProgramTest, NoticeShowsNamesAfterTheLastBackslash) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  Segment("C:\\POINTS\\NEW.SEG", kNewTime);
  const std::string oldPath = Work("OLD.SEG");  // slashes separate nothing
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp, oldPath, kOldStamp);
  const ProgramRun run = Run({"C:\\POINTS\\NEW.SEG", oldPath, "out.txt"});
  EXPECT_EQ(run.output, Banner(d) + Redirected(notice));
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
}

TEST_P(ProgramTest, LongNameCutsTheLineAt255) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string longName(240, 'L');
  Segment(longName, kNewTime);
  const std::string notice = Notice(d, longName, kNewStamp, "OLD.SEG", kOldStamp);
  const ProgramRun run = Run({longName, "OLD.SEG", "out.txt"});
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
  EXPECT_EQ(run.output, Banner(d) + Redirected(notice));
  EXPECT_EQ(notice.find('\n'), d.rejection ? 256u : 255u);  // the comma comes on top
}

TEST_P(ProgramTest, LongOutfilePathIsCreatedUnderItsWholeName) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string directory(200, 'd');
  std::filesystem::create_directories(Work(directory));
  const std::string outfile = directory + "/" + std::string(99, 'o');  // 300 bytes
  const ProgramRun run = Run({"NEW.SEG", "%o", outfile});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(ReadFile(Work(outfile)), Notice(d, "NEW.SEG", kNewStamp));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Work(directory)),
                          std::filesystem::directory_iterator()),
            1);  // nothing under the first 254 bytes of the name
}

TEST_P(ProgramTest, EmptyOutfileSendsTheNoticeToStandardOutput) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp);
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", ""});
  EXPECT_EQ(run.output, Banner(d) + notice + notice);
  EXPECT_EQ(run.exitStatus, 0);
}

// A slim zone file has an empty first block and transitions only up to
// 1990: today's offset comes from its footer rule alone.
TEST_P(ProgramTest, SlimZoneFileStampsByItsFooterRule) {
  REQUIRE_ZONE();
  if (ZicPath().empty()) GTEST_SKIP() << "zic is not installed";
  const Deliverable& d = GetParam();
  const std::string compiled = root_ + "/compiled";
  ASSERT_TRUE(CompileZones(kTestZoneSource, compiled, true));
  const std::string zoneFile = root_ + "/zones/" + zoneName_;
  std::filesystem::copy_file(compiled + "/Test/North", zoneFile,
                             std::filesystem::copy_options::overwrite_existing);
  const LocalZone zone(zoneFile);
  const int32_t offset = LocalZone::OffsetAt(time(nullptr));
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "out.txt"});
  if (LocalZone::OffsetAt(time(nullptr)) != offset)
    GTEST_SKIP() << "summer time began or ended during the run";
  const std::string notice =
      Notice(d, "NEW.SEG", StampAt(kNewTime, offset), "OLD.SEG", StampAt(kOldTime, offset));
  EXPECT_EQ(run.output, Banner(d) + notice);
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
}

// An outfile that is the file standard output goes to, under any name, is
// written as the empty outfile argument writes it: the notice through
// standard output, ahead of its echo, nothing emptied under the console
// text. A segment file is refused first, as ever.
TEST_P(ProgramTest, OutfileThatIsStandardOutputIsWrittenThroughIt) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp);
  const std::string console = Work("console.txt");
  const struct {
    const char* what;
    std::string outputFile;  // "": a pipe
    std::string outfile;
  } cases[] = {
      {"/dev/stdout, a file", console, "/dev/stdout"},
      {"/proc/self/fd/1, a file", console, "/proc/self/fd/1"},
      {"the file's own name", console, "console.txt"},
      {"/dev/stdout, a pipe", "", "/dev/stdout"},
  };
  for (const auto& c : cases) {
    setup_.outputFile = c.outputFile;
    const auto shown = [&c, &console](const ProgramRun& run) {
      return c.outputFile.empty() ? run.output : ReadFile(console);
    };
    const std::string asEmpty = shown(Run({"NEW.SEG", "OLD.SEG", ""}));
    ASSERT_EQ(asEmpty, Banner(d) + notice + notice);
    const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", c.outfile});
    EXPECT_EQ(shown(run), asEmpty) << c.what;
    EXPECT_EQ(run.exitStatus, 0) << c.what;
  }
  setup_.outputFile = Work("OLD.SEG");
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "/dev/stdout"});
  EXPECT_EQ(ReadFile(Work("OLD.SEG")), Banner(d) + "Error creating outfile : /dev/stdout\n");
  EXPECT_EQ(run.exitStatus, kErrorAccessDenied);
}

// The rule times of version 3 (negative here) in the footer of a version-2
// file: the rule gives today's offset, not the block's type (UTC+00:00:07).
TEST_P(ProgramTest, Version2FooterWithVersion3RuleTimes) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string zoneFile = root_ + "/zones/" + zoneName_;
  const FixtureBlock block = {{}, {{7, false}}};
  WriteFixtureFile(zoneFile, ZoneFileVersion2(block, block, "\n<-03>3<-02>,M3.5.0/-2,M10.5.0/-1\n", '2'));
  // -2:00 standard and -1:00 daylight time: 01:00 UTC on the last Sundays
  // of March and October.
  const auto offsetAt = [](time_t now) {
    struct tm today;
    gmtime_r(&now, &today);
    const auto lastSunday = [&today](int month) {
      const int64_t last = Utc(today.tm_year + 1900, month + 1, 1, 1) - 86400;
      const time_t at = static_cast<time_t>(last);
      struct tm day;
      gmtime_r(&at, &day);
      return last - 86400 * day.tm_wday;
    };
    return now >= lastSunday(3) && now < lastSunday(10) ? -7200 : -10800;
  };
  const int32_t offset = offsetAt(time(nullptr));
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "out.txt"});
  if (offsetAt(time(nullptr)) != offset) GTEST_SKIP() << "daylight time began or ended during the run";
  const std::string notice =
      Notice(d, "NEW.SEG", StampAt(kNewTime, offset), "OLD.SEG", StampAt(kOldTime, offset));
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
  EXPECT_EQ(run.output, Banner(d) + notice);
}

INSTANTIATE_FOR_EACH_PROGRAM(ProgramTest);

}  // namespace
