// mapup4.exe run as Windows users run it: DOS paths with drive letters and
// backslashes, wild cards that the program expands itself, names in any
// letter case, read-only maps, and the command line of cmd.exe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "generator.h"
#include "platform/platform.h"
#include "support/conversion.h"
#include "windows/windows_api.h"
#include "windows/windows_support.h"

namespace windows_test {
namespace {

constexpr char kBanner[] = "Vakro Map 4 Converter";

Bytes MapFor(const std::string& name) {
  std::uint32_t seed = 7;
  for (char c : name) seed = seed * 31 + static_cast<unsigned char>(c);
  return GenerateMap(seed, SmallShape());
}

using support::ConvertInMemory;

// Replaces every "{ROOT}" by the scratch folder's absolute path and every
// "{DRIVE}" by its drive ("C:").
std::string Expand(std::string text, const ScratchFolder& folder) {
  const std::pair<std::string, std::string> words[] = {
      {"{ROOT}", folder.path().string()}, {"{DRIVE}", folder.path().string().substr(0, 2)}};
  for (const auto& word : words) {
    for (std::size_t at = text.find(word.first); at != std::string::npos;
         at = text.find(word.first, at + word.second.size())) {
      text.replace(at, word.first.size(), word.second);
    }
  }
  return text;
}

// Every '\n' of a console text written through the C runtime is CR LF on
// Windows, as in any other Windows program's output.
void ExpectWindowsLineEnds(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
  }
}

struct Conversion {
  const char* map;     // as stored, relative to the scratch folder
  const char* backup;  // where its version-3 bytes must be afterwards
};

struct ArgumentCase {
  const char* label;
  std::vector<std::string> folders;  // made first, in order
  std::vector<Conversion> converted;
  std::vector<std::string> untouched;  // other files, left as they are
  const char* arguments;
  bool throughCmd;
  const char* progress;  // after the banner line, LF line ends
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.arguments; }

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, ExpandIntoTheMapsTheyNameAndConvertThemInPlace) {
  const ArgumentCase& c = GetParam();
  ScratchFolder folder;
  for (const std::string& name : c.folders) folder.MakeFolder(name);
  std::map<std::string, Bytes> expected;
  for (const Conversion& conversion : c.converted) {
    const Bytes old = MapFor(conversion.map);
    folder.Put(conversion.map, old);
    expected[conversion.map] = ConvertInMemory(old);
    expected[conversion.backup] = old;
  }
  for (const std::string& name : c.untouched) {
    folder.Put(name, MapFor(name));
    expected[name] = MapFor(name);
  }

  const ToolRun run =
      RunMapup4(folder.path(), Expand(c.arguments, folder), c.throughCmd);

  // An argument that named nothing ends the run with 2.
  const bool named = std::string(c.progress).find(" not found\n") == std::string::npos;
  EXPECT_EQ(named ? 0 : 2, run.exitCode);
  ExpectWindowsLineEnds(run.output);
  const std::string output = WithoutCarriageReturns(run.output);
  EXPECT_EQ(0u, output.rfind(kBanner, 0)) << output;
  const std::size_t newline = output.find('\n');
  ASSERT_NE(std::string::npos, newline) << output;
  EXPECT_EQ(Expand(c.progress, folder), output.substr(newline + 1));

  std::vector<std::string> names;
  for (const auto& file : expected) names.push_back(file.first);
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names, folder.Files());
  for (const auto& file : expected) {
    EXPECT_TRUE(file.second == ReadBytes(folder.Path(file.first)))
        << file.first << " does not hold what it must";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Arguments,
    ::testing::Values(
        ArgumentCase{"PlainName", {}, {{"LEVEL1.MAP", "LEVEL1.MA3"}}, {"LEVEL2.MAP"},
                     "LEVEL1", false, "LEVEL1.MAP => LEVEL1.MAP OK.\n"},
        ArgumentCase{"NameInOtherCase", {}, {{"LEVEL1.MAP", "LEVEL1.MA3"}}, {},
                     "level1", false, "LEVEL1.MAP => LEVEL1.MAP OK.\n"},
        ArgumentCase{"LowerCaseMapKeepsItsName", {}, {{"level1.map", "level1.ma3"}}, {},
                     "LEVEL1", false, "level1.map => level1.map OK.\n"},
        ArgumentCase{"OtherExtension", {}, {{"LEVEL1.MAP", "LEVEL1.MA3"}}, {},
                     "LEVEL1.MA3", false, "LEVEL1.MAP => LEVEL1.MAP OK.\n"},
        ArgumentCase{"FolderWithWildCardExtension",
                     {"MAPS"},
                     {{"MAPS\\A.MAP", "MAPS\\A.MA3"}, {"MAPS\\b.map", "MAPS\\b.ma3"}},
                     {"MAPS\\LEVEL1.MAPX", "MAPS\\NOTES.TXT", "TOP.MAP"},
                     "MAPS\\*.*", false,
                     "MAPS\\A.MAP => MAPS\\A.MAP OK.\n"
                     "MAPS\\b.map => MAPS\\b.map OK.\n"},
        ArgumentCase{"ForwardSlashes", {"MAPS"}, {{"MAPS\\A.MAP", "MAPS\\A.MA3"}}, {},
                     "MAPS/*", false, "MAPS/A.MAP => MAPS/A.MAP OK.\n"},
        ArgumentCase{"AbsolutePathWithDrive",
                     {"GAME"},
                     {{"GAME\\LEVEL1.MAP", "GAME\\LEVEL1.MA3"},
                      {"GAME\\LEVEL2.MAP", "GAME\\LEVEL2.MA3"}},
                     {"GAME\\LEVEL10.MAP"},
                     "{ROOT}\\GAME\\LEVEL?", false,
                     "{ROOT}\\GAME\\LEVEL1.MAP => {ROOT}\\GAME\\LEVEL1.MAP OK.\n"
                     "{ROOT}\\GAME\\LEVEL2.MAP => {ROOT}\\GAME\\LEVEL2.MAP OK.\n"},
        ArgumentCase{"DriveRelativePath",
                     {"GAME"},
                     {{"GAME\\LEVEL1.MAP", "GAME\\LEVEL1.MA3"}},
                     {},
                     "{DRIVE}GAME\\LEVEL?", false,
                     "{DRIVE}GAME\\LEVEL1.MAP => {DRIVE}GAME\\LEVEL1.MAP OK.\n"},
        ArgumentCase{"CmdLeavesWildCardsToTheProgram",
                     {"MAPS"},
                     {{"MAPS\\A.MAP", "MAPS\\A.MA3"}},
                     {"NOTES.TXT"},
                     "*.* MAPS\\*.*", true,
                     "*.* not found\nMAPS\\A.MAP => MAPS\\A.MAP OK.\n"},
        ArgumentCase{"CmdQuotedNameWithBlank",
                     {"MY MAPS"},
                     {{"MY MAPS\\A.MAP", "MY MAPS\\A.MA3"}},
                     {},
                     "\"my maps\\a\"", true, "my maps\\A.MAP => my maps\\A.MAP OK.\n"},
        // As on POSIX systems, a folder part that is a file or holds a wild
        // card names nothing, and the run goes on.
        ArgumentCase{"FileUsedAsFolder", {}, {{"LEVEL1.MAP", "LEVEL1.MA3"}}, {"C.MAP"},
                     "C.MAP\\x LEVEL1", false, "C.MAP\\x not found\nLEVEL1.MAP => LEVEL1.MAP OK.\n"},
        ArgumentCase{"WildCardInFolder", {"maps1"}, {{"LEVEL1.MAP", "LEVEL1.MA3"}},
                     {"maps1\\A.MAP"}, "maps*\\* LEVEL1", false,
                     "maps*\\* not found\nLEVEL1.MAP => LEVEL1.MAP OK.\n"},
        ArgumentCase{"OnlyOrdinaryFiles",
                     {"DIR.MAP"},
                     {},
                     {"NOTES.TXT"},
                     "* DIR", false, "* not found\nDIR not found\n"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) {
      return info.param.label;
    });

// A hidden or system map is never listed; named exactly, it is "not found"
// as well, and standard error says what is there. A folder named exactly is
// said the same way; a pattern passes over both in silence.
class UnlistedMaps : public ::testing::TestWithParam<DWORD> {};

TEST_P(UnlistedMaps, AreNotFoundAndANameTypedExactlySaysWhy) {
  ScratchFolder folder;
  folder.Put("H.MAP", MapFor("H.MAP"));
  AddAttributes(folder.Path("H.MAP"), GetParam());
  folder.MakeFolder("DIR.MAP");

  const ToolRun run = RunMapup4(folder.path(), "H * dir");

  EXPECT_EQ(2, run.exitCode);
  EXPECT_NE(std::string::npos,
            WithoutCarriageReturns(run.output).find("\nH not found\n* not found\ndir not found\n"))
      << run.output;
  EXPECT_EQ("mapup4: H.MAP: a hidden or system file: such files are never listed nor converted\n"
            "mapup4: dir.MAP: a folder: only a regular file is converted\n",
            WithoutCarriageReturns(run.errors));
  EXPECT_TRUE(MapFor("H.MAP") == ReadBytes(folder.Path("H.MAP")));
}

INSTANTIATE_TEST_SUITE_P(Attributes, UnlistedMaps,
                         ::testing::Values(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN),
                                           static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM)),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return std::string(info.param == FILE_ATTRIBUTE_HIDDEN ? "Hidden"
                                                                                  : "System");
                         });

// Names ignore case: level1.ma3 is the backup name LEVEL1.MA3.
TEST(ExistingBackup, InAnyCaseIsRefusedAndNothingChanges) {
  ScratchFolder folder;
  const Bytes map = MapFor("LEVEL1.MAP");
  const Bytes earlier = MapFor("earlier");
  folder.Put("LEVEL1.MAP", map);
  folder.Put("level1.ma3", earlier);

  const ToolRun run =
      RunMapup4(folder.path(), "LEVEL1", false, {{"DEBUG", "console"}});

  EXPECT_EQ(1, run.exitCode);
  const std::string output = WithoutCarriageReturns(run.output);
  const std::string report =
      "LEVEL1.MAP => LEVEL1.MAP DB (2): backup file already exists";
  EXPECT_EQ(report, output.substr(output.find('\n') + 1));
  // Debug text reaches the console untranslated, with no CR before its LF;
  // the reason line after it goes through the C runtime, which adds one.
  EXPECT_EQ("DB (2): backup file already exists\n"
            "mapup4: LEVEL1.MA3: File already exists\r\n",
            run.errors);
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP", "level1.ma3"}), folder.Files());
  EXPECT_TRUE(map == ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_TRUE(earlier == ReadBytes(folder.Path("level1.ma3")));
}

// Windows refuses to replace a read-only file; the program converts the map
// all the same, as on other systems, and the new map is an ordinary writable
// file, like one made on POSIX systems (the old bits plus owner write). The
// backup keeps the old file's attribute.
TEST(ReadOnlyMap, IsConvertedIntoAWritableMap) {
  ScratchFolder folder;
  const Bytes old = MapFor("LEVEL1.MAP");
  folder.Put("LEVEL1.MAP", old);
  AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);

  const ToolRun run = RunMapup4(folder.path(), "level1");

  EXPECT_EQ(0, run.exitCode);
  EXPECT_NE(std::string::npos,
            WithoutCarriageReturns(run.output).find("\nLEVEL1.MAP => LEVEL1.MAP OK.\n"))
      << run.output;
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MA3", "LEVEL1.MAP"}), folder.Files());
  EXPECT_TRUE(ConvertInMemory(old) == ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_TRUE(old == ReadBytes(folder.Path("LEVEL1.MA3")));
  EXPECT_FALSE(IsReadOnly(folder.Path("LEVEL1.MAP")));
  EXPECT_TRUE(IsReadOnly(folder.Path("LEVEL1.MA3")));  // the old file, as it was
}

// ---- Standard output and error ---------------------------------------------

// The reason line starts its own line where it shares a file with the report.
TEST(SharedLog, TheReasonStartsItsOwnLine) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", MapFor("LEVEL1.MAP"));
  folder.Put("LEVEL1.MA3", MapFor("earlier"));

  const ToolRun run = RunMapup4(folder.path(), "LEVEL1 >log 2>&1", true);

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ(std::string(kBanner) +
                "\nLEVEL1.MAP => LEVEL1.MAP DB (2): backup file already exists\n"
                "mapup4: LEVEL1.MA3: File already exists\n",
            WithoutCarriageReturns(support::ReadFile(folder.Path("log"))));
}

// Output that a full disk refuses fails with the disk's reason. Wine offers
// Linux's full device as Z:\\dev\\full, which refuses every byte.
TEST(FullOutput, NamesTheDisksReason) {
  const HANDLE full = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (full == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no full device at Z:\\dev\\full (Wine's)";
  CloseHandle(full);
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", MapFor("LEVEL1.MAP"));

  const ToolRun run = RunMapup4(folder.path(), "LEVEL1 >Z:\\dev\\full", true);

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("mapup4: standard output: " + platform::DescribeSystemError(ERROR_DISK_FULL) + "\n",
            WithoutCarriageReturns(run.errors));
  EXPECT_TRUE(MapFor("LEVEL1.MAP") == ReadBytes(folder.Path("LEVEL1.MAP")));
}

}  // namespace
}  // namespace windows_test
