// Successful runs: what the program prints, the files it leaves, their bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "generator.h"
#include "mapup4/convert.h"

namespace e2e {
namespace {

// Each test puts generated maps in a scratch folder, runs the built program there once, and checks
// its printed lines and the files left, often also its exit status. The expected new file mostly
// comes from ConvertInMemory; the first suite also checks size, header and checksum without it.
// Tests that compare a backup hold the old bytes in a variable, because after the run the map's
// name carries the new file. A file with another signature or version has to stay as it is,
// without a backup, while the run goes on.
constexpr char kBanner[] = "Vakro Map 4 Converter";

struct ShapeCase {
  const char* label;
  MapShape shape;
};

// Names the case in test listings.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.label; }

class ConvertsShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ConvertsShape, NewFileUnderMapNameOldBytesUnderBackup) {
  ScratchFolder folder;
  const Bytes old = GenerateMap(11, GetParam().shape);
  folder.Put("LEVEL1.MAP", old);

  const ToolRun run = RunMapup4(folder, "LEVEL1");

  EXPECT_EQ(0, run.exitCode);
  // With position 0, rfind can match only at the very start and otherwise gives npos, so the
  // banner may go on after kBanner but not begin differently.
  EXPECT_EQ(0u, Banner(run).rfind(kBanner, 0)) << Banner(run);
  EXPECT_EQ("LEVEL1.MAP => LEVEL1.MAP OK.\n", Progress(run));
  const Bytes converted = ReadBytes(folder.Path("LEVEL1.MAP"));
  ExpectFolderHolds(folder.path(),
                    {{"LEVEL1.MAP", ConvertInMemory(old)}, {"LEVEL1.MA3", old}});

  // Checks that do not lean on the conversion in memory.
  ASSERT_EQ(Version4Size(old), converted.size());
  // The length is given because a plain C string would end at the zero byte, after four
  // characters. The size check above is an ASSERT, so a file of the wrong length never gets as far
  // as these reads.
  EXPECT_EQ(std::string("VKR\x1A\x00\x04", 6), std::string(converted.data(), 6));
  const std::size_t body = converted.size() - 4;
  // The last four bytes are the checksum, lowest byte first, of everything before them: in a
  // 53-byte file, of bytes 0 to 48.
  EXPECT_EQ(BitwiseCrc32(converted.data(), body),
            LittleEndian32(converted.data() + body));
}

MapShape EmptyShape() { return MapShape{}; }

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConvertsShape,
    ::testing::Values(ShapeCase{"Empty", EmptyShape()},
                      ShapeCase{"EveryElement", EveryElementShape()},
                      ShapeCase{"Small", SmallShape()},
                      ShapeCase{"Random", RandomShape(5)},
                      ShapeCase{"Largest", LargestShape()}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) {
      return std::string(info.param.label);
    });

TEST(ConvertsEmptyMap, IntoFiftyThreeBytes) {
  ScratchFolder folder;
  folder.Put("E.MAP", GenerateMap(1, EmptyShape()));
  // ASSERT, since without a conversion the size read below would be that of the old file.
  ASSERT_EQ("E.MAP => E.MAP OK.\n", Progress(RunMapup4(folder, "E")));
  EXPECT_EQ(53u, ReadBytes(folder.Path("E.MAP")).size());
}

struct NameCase {
  const char* label;
  const char* folder;    // where the map lies, inside the scratch folder
  const char* map;       // the map's name there
  const char* argument;  // as typed
  const char* progress;
  const char* backup;
};

// Names the case in test listings.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class NamesFollowInput : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesFollowInput, NewFileKeepsNameBackupFollowsExtensionCase) {
  const NameCase& names = GetParam();
  ScratchFolder folder;
  const fs::path where = folder.path() / names.folder;
  // An empty folder name means the scratch folder itself; it exists already, and
  // create_directories accepts that without an error.
  fs::create_directories(where);
  const Bytes old = GenerateMap(3, EveryElementShape());
  folder.Put((fs::path(names.folder) / names.map).string(), old);

  const ToolRun run = RunMapup4(folder, names.argument);

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(names.progress, Progress(run));
  ExpectFolderHolds(where, {{names.map, ConvertInMemory(old)}, {names.backup, old}});
}

// The backup's extension is lower case only where the map's is so throughout: .map gives .ma3,
// while .MAP, .Map and .mAp give .MA3. An argument typed without an extension finds the map in
// whatever case its extension is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesFollowInput,
    ::testing::Values(
        NameCase{"Upper", "", "LEVEL1.MAP", "LEVEL1",
                 "LEVEL1.MAP => LEVEL1.MAP OK.\n", "LEVEL1.MA3"},
        NameCase{"Lower", "", "level1.map", "level1.map",
                 "level1.map => level1.map OK.\n", "level1.ma3"},
        NameCase{"Capitalised", "", "Level1.Map", "Level1",
                 "Level1.Map => Level1.Map OK.\n", "Level1.MA3"},
        NameCase{"Mixed", "", "town.mAp", "town", "town.mAp => town.mAp OK.\n",
                 "town.MA3"},
        NameCase{"InSubfolder", "sub", "keep.map", "sub/keep",
                 "sub/keep.map => sub/keep.map OK.\n", "keep.ma3"}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
      return std::string(info.param.label);
    });

#ifndef _WIN32
// Names that POSIX systems allow and DOS never had: a colon is no drive, a
// backslash in a listed name is one of its characters, and a backslash typed
// on the command line still separates folders, shown as typed.
TEST(ConvertsPosixNames, ColonAndBackslashBelongToTheNames) {
  ScratchFolder folder;
  const Bytes colon = GenerateMap(13, SmallShape());
  const Bytes backslash = GenerateMap(14, SmallShape());
  const Bytes inFolder = GenerateMap(15, SmallShape());
  folder.Put("a:level.MAP", colon);
  folder.Put("odd\\name.MAP", backslash);
  folder.MakeFolder("maps");
  folder.Put("maps/c.MAP", inFolder);

  // The first word converts a:level.MAP, so the star meets it again as version 4 and skips it. The
  // star takes neither the new .MA3 file nor the map inside maps, which only the third word
  // reaches.
  const ToolRun run = RunMapup4(folder, "a:level * maps\\c");

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(
      "a:level.MAP => a:level.MAP OK.\n"
      "a:level.MAP not expected format, skipping\n"
      "odd\\name.MAP => odd\\name.MAP OK.\n"
      "maps\\c.MAP => maps\\c.MAP OK.\n",
      Progress(run));
  // The whole tree in sorted order: three maps and three backups, so a temporary file left behind
  // would fail here.
  EXPECT_EQ((std::vector<std::string>{"a:level.MA3", "a:level.MAP", "maps/c.MA3", "maps/c.MAP",
                                      "odd\\name.MA3", "odd\\name.MAP"}),
            folder.Files());
  EXPECT_EQ(ConvertInMemory(colon), ReadBytes(folder.Path("a:level.MAP")));
  EXPECT_EQ(colon, ReadBytes(folder.Path("a:level.MA3")));
  EXPECT_EQ(ConvertInMemory(backslash), ReadBytes(folder.Path("odd\\name.MAP")));
  EXPECT_EQ(backslash, ReadBytes(folder.Path("odd\\name.MA3")));
  ExpectFolderHolds(folder.path() / "maps",
                    {{"c.MAP", ConvertInMemory(inFolder)}, {"c.MA3", inFolder}});
}
#endif

#ifndef _WIN32
// A map's name may be as long as a file name may be (255 bytes here); the
// temporary file's name then takes only as much of it as fits, cut before a
// character, and a dead run's such file is still known for a leftover.
TEST(ConvertsLongestNames, TemporaryNameStaysWithinTheNameLimit) {
  ScratchFolder folder;
  const std::string ascii = std::string(251, 'L') + ".MAP";
  // Two-byte letters up to the limit: the cut must not split one.
  std::string wide;
  while (wide.size() + 2 + 4 <= 255) wide += "\xC3\x9C";  // U+00DC
  // The loop stops at 250 bytes, or 125 letters, since one more would need 252 + 4 = 256. The full
  // name has 254 bytes.
  wide += ".MAP";
  const Bytes first = GenerateMap(16, SmallShape());
  const Bytes second = GenerateMap(17, SmallShape());
  folder.Put(ascii, first);
  folder.Put(wide, second);
  // What a run killed while writing the first map's new file left.
  folder.Put(std::string(235, 'L') + ".mapup4-0badc0de.tmp", Bytes{'V', 'K', 'R', '\x1A'});

  // The leftover's suffix takes 20 bytes, which leaves 235 for the map's name. In the two-byte
  // name byte 235 is the first half of the 118th letter, so only 117 letters, 234 bytes, fit
  // whole.
  const ToolRun run = RunMapup4(folder, "*");

  EXPECT_EQ(0, run.exitCode) << Progress(run);
  const std::string asciiBackup = ascii.substr(0, ascii.size() - 3) + "MA3";
  const std::string wideBackup = wide.substr(0, wide.size() - 3) + "MA3";
  // The leftover .tmp file is not listed, as the run has to remove it besides converting both
  // maps.
  ExpectFolderHolds(folder.path(), {{ascii, ConvertInMemory(first)},
                                    {asciiBackup, first},
                                    {wide, ConvertInMemory(second)},
                                    {wideBackup, second}});
}
#endif

TEST(ConvertsReadOnlyMap, NewFileGetsOwnerWriteOnTopOfOldBits) {
  ScratchFolder folder;
  const Bytes old = GenerateMap(4, SmallShape());
  folder.Put("RO.MAP", old);
  const fs::perms readOnly =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(folder.Path("RO.MAP"), readOnly);

  const ToolRun run = RunMapup4(folder, "RO");

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("RO.MAP => RO.MAP OK.\n", Progress(run));
  ExpectFolderHolds(folder.path(), {{"RO.MAP", ConvertInMemory(old)}, {"RO.MA3", old}});
  const fs::perms made = fs::status(folder.Path("RO.MAP")).permissions();
  EXPECT_NE(fs::perms::none, made & fs::perms::owner_write);
#ifndef _WIN32
  // POSIX bits are compared exactly: the new map gets 0444 | 0200 = 0644, while the backup keeps
  // 0444.
  EXPECT_EQ(readOnly | fs::perms::owner_write, made);
  EXPECT_EQ(readOnly, fs::status(folder.Path("RO.MA3")).permissions());
#endif
}

#ifndef _WIN32
TEST(ConvertsPrivateMap, NewFileKeepsOldPermissionBits) {
  ScratchFolder folder;
  folder.Put("P.MAP", GenerateMap(4, SmallShape()));
  const fs::perms ownerAndGroup =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(folder.Path("P.MAP"), ownerAndGroup);

  ASSERT_EQ("P.MAP => P.MAP OK.\n", Progress(RunMapup4(folder, "P")));
  // The bits are 0640. Under the common umask 022 a new file would usually get 0644, so they have
  // to come from the old map.
  EXPECT_EQ(ownerAndGroup, fs::status(folder.Path("P.MAP")).permissions());
}
#endif

TEST(ConvertsListedTwice, SecondVisitFindsVersion4AndSkips) {
  ScratchFolder folder;
  const Bytes old = GenerateMap(6, EveryElementShape());
  folder.Put("TWICE.MAP", old);

  // Both visits belong to one run, so the second sees what the first wrote. The backup must still
  // hold the version-3 bytes afterwards.
  const ToolRun run = RunMapup4(folder, "TWICE TWICE");

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(
      "TWICE.MAP => TWICE.MAP OK.\n"
      "TWICE.MAP not expected format, skipping\n",
      Progress(run));
  ExpectFolderHolds(folder.path(),
                    {{"TWICE.MAP", ConvertInMemory(old)}, {"TWICE.MA3", old}});
}

TEST(ConvertsOversizedFile, BytesBeyondTheLargestMapAreNeverUsed) {
  ScratchFolder folder;
  const Bytes map = GenerateMap(8, EveryElementShape());
  Bytes padded = map;
  padded.resize(map.size() + kMaxVersion3Size, '\x5A');
  folder.Put("BIG.MAP", padded);

  const ToolRun run = RunMapup4(folder, "BIG");

  EXPECT_EQ("BIG.MAP => BIG.MAP OK.\n", Progress(run));
  // The new file equals a conversion of the map without its padding, but the backup keeps the
  // padding too: the old file survives whole, even the part that the conversion does not use.
  ExpectFolderHolds(folder.path(),
                    {{"BIG.MAP", ConvertInMemory(map)}, {"BIG.MA3", padded}});
}

struct SkipCase {
  const char* label;
  std::size_t offset;  // the byte of the header that is changed
  char value;
};

// Names the case in test listings.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.label; }

class SkipsOtherFormats : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipsOtherFormats, LeavesFileAloneAndGoesOn) {
  ScratchFolder folder;
  Bytes other = GenerateMap(9, EveryElementShape());
  other.at(GetParam().offset) = GetParam().value;
  const Bytes good = GenerateMap(10, SmallShape());
  folder.Put("OTHER.MAP", other);
  folder.Put("GOOD.MAP", good);

  // The changed file comes first, so GOOD.MAP is converted only if a skip does not end the run.
  const ToolRun run = RunMapup4(folder, "OTHER GOOD");

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(
      "OTHER.MAP not expected format, skipping\n"
      "GOOD.MAP => GOOD.MAP OK.\n",
      Progress(run));
  ExpectFolderHolds(folder.path(), {{"OTHER.MAP", other},
                             {"GOOD.MAP", ConvertInMemory(good)},
                             {"GOOD.MA3", good}});
}

// Bytes 0 to 3 are the signature, broken one at a time; the 'k' case shows that letter case
// counts. Byte 5 is 3 in a version-3 map, and the cases take its neighbours 2 and 4.
INSTANTIATE_TEST_SUITE_P(
    Headers, SkipsOtherFormats,
    ::testing::Values(SkipCase{"SignatureV", 0, 'W'},
                      SkipCase{"SignatureK", 1, 'k'},
                      SkipCase{"SignatureR", 2, 'B'},
                      SkipCase{"SignatureEnd", 3, '\x1B'},
                      SkipCase{"Version4", 5, '\x04'},
                      SkipCase{"Version2", 5, '\x02'}),
    [](const ::testing::TestParamInfo<SkipCase>& info) {
      return std::string(info.param.label);
    });

TEST(SkipsConvertedFile, ItsOwnOutputIsNotConvertedAgain) {
  ScratchFolder folder;
  const Bytes converted = ConvertInMemory(GenerateMap(12, SmallShape()));
  folder.Put("NEW.MAP", converted);

  const ToolRun run = RunMapup4(folder, "NEW");

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("NEW.MAP not expected format, skipping\n", Progress(run));
  ExpectFolderHolds(folder.path(), {{"NEW.MAP", converted}});
}

// The exit status tells a typo apart: 2 when an argument named nothing and
// the run went well otherwise, 0 when every argument named a map (converted
// or skipped), 1 after a failure, whatever was not found before it.
struct StatusCase {
  const char* label;
  const char* arguments;
  int status;
  const char* progress;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.label; }

class ExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, SaysWhetherEveryArgumentNamedAMap) {
  ScratchFolder folder;
  const Bytes old = GenerateMap(13, SmallShape());
  folder.Put("LEVEL1.MAP", old);
  folder.Put("NEW.MAP", ConvertInMemory(GenerateMap(14, SmallShape())));
  // A complete version-3 header and nothing more: it passes the format check, so the run fails at
  // the second element, IOB (2), instead of skipping the file.
  folder.Put("SHORT.MAP", Bytes{'V', 'K', 'R', '\x1A', '\x00', '\x03'});

  const ToolRun run = RunMapup4(folder, GetParam().arguments);

  EXPECT_TRUE(run.exited);
  EXPECT_EQ(GetParam().status, run.exitCode) << run.output;
  EXPECT_EQ(GetParam().progress, Progress(run));
  // Checked for each case, so every argument list must name LEVEL1. Neither a typo nor a failure
  // at a later map undoes its conversion.
  EXPECT_TRUE(ConvertInMemory(old) == ReadBytes(folder.Path("LEVEL1.MAP")));
}

// Lines for names not found come before those of the maps, even where the typo was typed last, as
// in LEVEL1 LEVL2. In the last case a typo and a failure meet, and the failure's 1 wins over 2;
// its report ends without a newline.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ExitStatus,
    ::testing::Values(
        StatusCase{"EveryOneNamedAMap", "LEVEL1 NEW", 0,
                   "LEVEL1.MAP => LEVEL1.MAP OK.\nNEW.MAP not expected format, skipping\n"},
        StatusCase{"ATypo", "LEVEL1 LEVL2", 2,
                   "LEVL2 not found\nLEVEL1.MAP => LEVEL1.MAP OK.\n"},
        StatusCase{"APatternThatMatchesNothing", "LEVEL1 X*", 2,
                   "X* not found\nLEVEL1.MAP => LEVEL1.MAP OK.\n"},
        StatusCase{"AFailureAfterATypo", "LEVL2 LEVEL1 SHORT", 1,
                   "LEVL2 not found\nLEVEL1.MAP => LEVEL1.MAP OK.\n"
                   "SHORT.MAP IOB (2): Read buffer overflow"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace e2e
