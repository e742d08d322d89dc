// Failing runs: the one report that ends the run, its exit status, and a
// folder left exactly as it was (no backup, no temporary file).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "generator.h"

namespace e2e {
namespace {

// Each test sets up a map that cannot be converted, or a folder or backup that stands in the way,
// then checks the report; all but one also check for status 1 and the files left. The report's
// form shows how far the run got: a failure in reading names the map alone, one in writing follows
// the arrow. The first failure ends the run, so later arguments stay untouched, while maps
// converted before it stay converted.
TEST(ShortFile, EndsTheRunAtTheHeader) {
  const Bytes empty = GenerateMap(1, MapShape{});
  // From an empty file to one byte short of the 6-byte header.
  for (long length : {0, 1, 5}) {
    SCOPED_TRACE(length);
    ScratchFolder folder;
    const Bytes shortFile(empty.begin(), empty.begin() + length);
    folder.Put("S.MAP", shortFile);

    const ToolRun run = RunMapup4(folder, "S");

    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("S.MAP IOB (1): Read buffer overflow", Progress(run));
    ExpectFolderHolds(folder.path(), {{"S.MAP", shortFile}});
  }
}

class TruncatedMap : public ::testing::TestWithParam<int> {};

// Cut one byte short of the first element of each kind.
TEST_P(TruncatedMap, ReportsTheElementWhereItEnds) {
  const int number = GetParam();
  const Bytes map = GenerateMap(21, EveryElementShape());
  std::size_t end = 0;
  for (const Element& element : ElementsOf(map)) {
    if (element.number == number) {
      // Leaves out just the element's last byte: 10 bytes at offset 100 would give a file of 109.
      // The break keeps to the first element with this number.
      end = element.offset + element.size - 1;
      break;
    }
  }
  // If no element has the number, end is still 0, and the test would go on with an empty file,
  // which fails at element 1 instead.
  ASSERT_NE(0u, end) << "the generated map has no element " << number;
  ScratchFolder folder;
  const Bytes truncated(map.begin(), map.begin() + static_cast<long>(end));
  folder.Put("CUT.MAP", truncated);

  const ToolRun run = RunMapup4(folder, "CUT");

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("CUT.MAP IOB (" + std::to_string(number) +
                "): Read buffer overflow",
            Progress(run));
  ExpectFolderHolds(folder.path(), {{"CUT.MAP", truncated}});
}

// Range excludes its upper end, so the cases are 2 to 15. Element 1, the header, is left to
// ShortFile.
INSTANTIATE_TEST_SUITE_P(Elements, TruncatedMap, ::testing::Range(2, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Element" + std::to_string(info.param);
                         });

TEST(RefusedMap, BeyondTheTablesIsReportedAndLeftAlone) {
  Bytes tooManySkies = GenerateMap(22, EveryElementShape());
  // 9 is the first value too large, as 8 gives exactly 256 offsets.
  tooManySkies.at(6 + 16) = 9;  // pskybits: 512 offsets, the table holds 256
  ScratchFolder folder;
  folder.Put("HUGE.MAP", tooManySkies);

  const ToolRun run = RunMapup4(folder, "HUGE");

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("HUGE.MAP MAP (2): sky table too large", Progress(run));
  ExpectFolderHolds(folder.path(), {{"HUGE.MAP", tooManySkies}});
}

TEST(ExistingBackup, IsNeverOverwritten) {
  ScratchFolder folder;
  const Bytes map = GenerateMap(23, EveryElementShape());
  const Bytes earlier = GenerateMap(24, EveryElementShape());
  folder.Put("LEVEL1.MAP", map);
  folder.Put("LEVEL1.MA3", earlier);

  const ToolRun run = RunMapup4(folder, "LEVEL1");

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("LEVEL1.MAP => LEVEL1.MAP DB (2): backup file already exists",
            Progress(run));
  ExpectFolderHolds(folder.path(), {{"LEVEL1.MAP", map}, {"LEVEL1.MA3", earlier}});
}

// The reason on standard error names the backup as the report's line names
// the map: with the folder as it was typed (a DOS-style separator on
// Linux, say), so the two lines agree.
TEST(ExistingBackup, IsNamedWithTheFolderAsTyped) {
  ScratchFolder folder;
  folder.MakeFolder("sub");
  folder.Put("sub/LEVEL1.MAP", GenerateMap(23, EveryElementShape()));
  folder.Put("sub/LEVEL1.MA3", GenerateMap(24, EveryElementShape()));
  const std::string typed = "sub\\LEVEL1";
  const std::string shown = "sub\\";

  const ToolRun run = RunMapup4(folder, typed);

  EXPECT_EQ(shown + "LEVEL1.MAP => " + shown + "LEVEL1.MAP DB (2): backup file already exists",
            Progress(run));
  // Looks only for the start of the line, so the wording of the reason after the name is left
  // open.
  EXPECT_NE(run.errors.find("mapup4: " + shown + "LEVEL1.MA3: "), std::string::npos) << run.errors;
}

TEST(UnwritableFolder, RefusesToCreateAndChangesNothing) {
  ScratchFolder folder;
  const Bytes map = GenerateMap(25, EveryElementShape());
  folder.Put("LEVEL1.MAP", map);
  // Only the write bits go, so the map can still be found and read, and the failure comes when the
  // new file is to be created.
  fs::permissions(folder.path(), fs::perms::owner_write | fs::perms::group_write |
                                     fs::perms::others_write,
                  fs::perm_options::remove);
  const fs::path probe = folder.Path("probe");
  // Root can create files in spite of the bits, so this tries it. The temporary stream is closed
  // once the condition is evaluated, before the probe is removed.
  if (std::ofstream(probe).is_open()) {
    fs::remove(probe);
    GTEST_SKIP() << "a read-only folder still takes new files here (running as "
                    "root, or a system whose folders ignore the mark)";
  }

  const ToolRun run = RunMapup4(folder, "LEVEL1");

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("LEVEL1.MAP => LEVEL1.MAP DB (0): Error opening MAP file",
            Progress(run));
  ExpectFolderHolds(folder.path(), {{"LEVEL1.MAP", map}});
}

TEST(FailureMidList, EarlierFilesStayConvertedLaterOnesUntouched) {
  ScratchFolder folder;
  const Bytes first = GenerateMap(26, EveryElementShape());
  const Bytes second = GenerateMap(27, EveryElementShape());
  const Bytes third = GenerateMap(28, EveryElementShape());
  // Index 5 is the sixth element, hence IOB (6) below. One byte of it is kept, so the five before
  // it are whole.
  const long firstSector = static_cast<long>(ElementsOf(second).at(5).offset);
  const Bytes cut(second.begin(), second.begin() + firstSector + 1);
  folder.Put("A.MAP", first);
  folder.Put("B.MAP", cut);
  folder.Put("C.MAP", third);

  const ToolRun run = RunMapup4(folder, "A B C");

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ(
      "A.MAP => A.MAP OK.\n"
      "B.MAP IOB (6): Read buffer overflow",
      Progress(run));
  ExpectFolderHolds(folder.path(), {{"A.MAP", ConvertInMemory(first)},
                             {"A.MA3", first},
                             {"B.MAP", cut},
                             {"C.MAP", third}});
}

}  // namespace
}  // namespace e2e
