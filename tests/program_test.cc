// The four built programs run on real files; their console text, outfile
// and exit status are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "test_util.h"
#include "zone_fixture.h"

namespace {

using ProgramTest = EachProgramTest;

TEST_P(ProgramTest, FewerThanThreeArgumentsShowTheUsage) {
  const Deliverable& d = GetParam();
  // Taken once for all three runs: it records mode, size, modification time and content, so even a
  // file rewritten with the same bytes would show.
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
  // Arguments after the third change nothing, and %o in either case leaves the old segment out.
  // One file given as both is still named and stamped twice.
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
    // 600 bytes are more than two cut lines can fill, so writing over the start without emptying
    // the file would leave x's after the notice.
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
  // Linux takes a backslash as an ordinary character, so this is one file directly in the working
  // directory.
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
  // 240 bytes fit the usual Linux limit of 255 for a file name, yet with the 18 characters of a
  // stamp they make 258, so the line must be cut.
  const std::string longName(240, 'L');
  Segment(longName, kNewTime);
  const std::string notice = Notice(d, longName, kNewStamp, "OLD.SEG", kOldStamp);
  const ProgramRun run = Run({longName, "OLD.SEG", "out.txt"});
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
  EXPECT_EQ(run.output, Banner(d) + Redirected(notice));
  // The index of the first newline is the first line's length. This checks Notice itself, on which
  // both comparisons above rest.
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
  // A path cut at 254 bytes would be the 200 d's, the slash and 53 o's: another file in this same
  // directory, which the count would find.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Work(directory)),
                          std::filesystem::directory_iterator()),
            1);  // nothing under the first 254 bytes of the name
}

TEST_P(ProgramTest, EmptyOutfileSendsTheNoticeToStandardOutput) {
  REQUIRE_ZONE();
  const Deliverable& d = GetParam();
  const std::string notice = Notice(d, "NEW.SEG", kNewStamp, "OLD.SEG", kOldStamp);
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", ""});
  // The notice comes twice: the console's copy, and the outfile's copy, which the empty name sends
  // to the same stream.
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
  // SetUp already put the fixed-offset zone under this name, and copy_file throws on an existing
  // target unless told to overwrite.
  std::filesystem::copy_file(compiled + "/Test/North", zoneFile,
                             std::filesystem::copy_options::overwrite_existing);
  const LocalZone zone(zoneFile);
  // Both stamps take the offset in force now, not the one at each file's own time, so the January
  // and March files shift alike. A second reading after the run guards against a change in
  // between, when either offset could have been used.
  const int32_t offset = LocalZone::OffsetAt(time(nullptr));
  const ProgramRun run = Run({"NEW.SEG", "OLD.SEG", "out.txt"});
  if (LocalZone::OffsetAt(time(nullptr)) != offset)
    GTEST_SKIP() << "summer time began or ended during the run";
  const std::string notice =
      Notice(d, "NEW.SEG", StampAt(kNewTime, offset), "OLD.SEG", StampAt(kOldTime, offset));
  EXPECT_EQ(run.output, Banner(d) + notice);
  EXPECT_EQ(ReadFile(Work("out.txt")), notice);
}

INSTANTIATE_FOR_EACH_PROGRAM(ProgramTest);

}  // namespace
