#include "mapup4/driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "getopt/getopt_testing.h"
#include "platform/platform.h"
#include "support/case_name.h"
#include "support/file_list.h"
#include "support/in_process.h"
#include "support/scratch.h"

namespace {

using support::Args;
using support::ScratchFolder;
using support::WorkingFolder;
using support::WriteFile;

std::vector<std::string> visited;
std::vector<std::string> visitedForSystem;
bool RecordVisit(const char* shown, const char* system) {
  visited.emplace_back(shown);
  visitedForSystem.emplace_back(system);
  return true;
}

// The entries as the log shows them.
std::vector<std::string> ListedNames() {
  visited.clear();
  visitedForSystem.clear();
  EXPECT_TRUE(VisitFileList(RecordVisit));
  return visited;
}

// The entries as the system's calls take them.
std::vector<std::string> SystemNames() {
  // Called for what it leaves in visitedForSystem; the names it returns are dropped.
  ListedNames();
  return visitedForSystem;
}

// What a folder holds, planted in a fresh folder.
using Planting = void (*)(const support::fs::path& folder);

// Files, each holding "map" (in folders where their names have them), and
// folders for the names that end in '/'.
void PlantFiles(const support::fs::path& folder, std::initializer_list<const char*> names) {
  for (const std::string name : names) {
    const support::fs::path path = folder / name;
    if (name.back() == '/') {
      support::fs::create_directories(path);
    } else {
      support::fs::create_directories(path.parent_path());
      WriteFile(path, "map");
    }
  }
}

// Maps and bystanders: maps of every letter case, a backup, a text file,
// maps in folders, a folder named like a map and, on POSIX systems, names
// that hold something but a map.
void PlantMapFolder(const support::fs::path& folder) {
  PlantFiles(folder, {"LEVEL1.MAP", "LEVEL2.map", "Level3.Map", "my.level.MAP", "LEVEL1.MA3",
                      "NOTES.TXT", "MAPS/A.MAP", "MAPS/B.MAP", "MAPS/deeper/C.MAP", "SUB.MAP/"});
#ifndef _WIN32
  support::fs::create_symlink("LEVEL1.MAP", folder / "LINK.MAP");
  support::fs::create_symlink("A.MAP", folder / "MAPS/LINK.MAP");
  support::fs::create_symlink("absent.MAP", folder / "DANGLING.MAP");
  mkfifo((folder / "PIPE.MAP").c_str(), 0600);
#endif
}

#ifndef _WIN32
// Names that POSIX systems allow and DOS never had: colons, a backslash in a
// name beside a folder of the same first part, letter case alone telling two
// maps apart, letters of several bytes.
void PlantPosixNames(const support::fs::path& folder) {
  PlantFiles(folder, {"a:level.MAP", "odd\\name.MAP", "odd/name.MAP", "c:x.MAP", "LEVEL5.MAP",
                      "level5.map", u8"\u00DCber.MAP", u8"\U0001F3AElevel.MAP"});
}
#endif

// A fresh folder with what `plant` puts there, the working folder while it
// lives; the file list is emptied when it goes.
class PlantedFolder {
 public:
  explicit PlantedFolder(Planting plant) : inside_(folder_.path()) { plant(folder_.path()); }
  ~PlantedFolder() { support::ClearFileList(); }

 private:
  // Must be declared before inside_, which is built from its path. Members are destroyed in
  // reverse order, so inside_ also goes before the folder does.
  ScratchFolder folder_;
  WorkingFolder inside_;
};

class MapFolderTest : public testing::Test {
 private:
  PlantedFolder folder_{PlantMapFolder};
};

// Pins down the shape of the list: head is a sentinel that holds no map, an empty list points back
// to it, and tail is the last entry or head itself.
TEST_F(MapFolderTest, ListKeepsOrderAndDuplicatesAndStaysCircular) {
  EXPECT_TRUE(ListedNames().empty());
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(tail, &head);

  // The empty name comes last on purpose. The sentinel's name is empty too, so a walk that stopped
  // at an empty name would lose this entry; the end can be told by the address of head alone.
  for (const char* name : {"B.MAP", "A.MAP", "B.MAP", ""}) InsertFilename(name);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"B.MAP", "A.MAP", "B.MAP", ""}));
  // After the inserts the ring must still close: the last entry leads back to the sentinel.
  EXPECT_EQ(tail->next, &head);
  EXPECT_STREQ(head.name, "");
  EXPECT_STREQ(tail->name, "");
}

// kMaxPath - 1 characters and the terminating zero fill kMaxPath exactly. The two names have the
// same length but different letters, so a mix-up of the shown and the system's name would be seen.
TEST_F(MapFolderTest, LongNamesAreKeptWhole) {
  const std::string longName(platform::kMaxPath - 1, 'n');
  const std::string otherLongName(platform::kMaxPath - 1, 'o');
  // With one argument the same name serves for both the log and the system, as the first element
  // of each expected list shows.
  InsertFilename(longName.c_str());
  InsertFilename(longName.c_str(), otherLongName.c_str());
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{longName, longName}));
  EXPECT_EQ(SystemNames(), (std::vector<std::string>{longName, otherLongName}));
}

// An argument expanded in a folder: what the file list then holds, as the
// log shows it and as the system's calls take it, and what is printed.
struct ArgumentCase {
  const char* name;
  const char* argument;
  std::vector<std::string> entries;  // as shown
  const char* output;
  std::vector<std::string> forSystem = {};  // where the system takes others
  Planting folder = nullptr;                // what the folder holds
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

// `cases`, each expanded in a folder that `plant` fills.
std::vector<ArgumentCase> In(Planting plant, std::vector<ArgumentCase> cases) {
  for (ArgumentCase& c : cases) c.folder = plant;
  return cases;
}

class ProcessArgumentTest : public testing::TestWithParam<ArgumentCase> {
 private:
  PlantedFolder folder_{GetParam().folder};
};

TEST_P(ProcessArgumentTest, ListsTheMapsItNames) {
  const ArgumentCase& expected = GetParam();
  testing::internal::CaptureStdout();
  listing::FileSearch search;
  const Expansion expanded = ProcessArgument(expected.argument, search);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.output);
  EXPECT_EQ(expanded, expected.entries.empty() ? Expansion::kNothing : Expansion::kMaps);
  EXPECT_EQ(ListedNames(), expected.entries);
  EXPECT_EQ(SystemNames(), expected.forSystem.empty() ? expected.entries : expected.forSystem);
}

std::vector<ArgumentCase> MapFolderCases() {
  return In(PlantMapFolder, {
    {"NameWithoutExtension", "LEVEL1", {"LEVEL1.MAP"}, ""},
    {"LetterCaseIgnored", "level1", {"LEVEL1.MAP"}, ""},
    {"OtherExtensionReplaced", "LEVEL1.MA3", {"LEVEL1.MAP"}, ""},
    {"ExtensionOfAnyCase", "Level3", {"Level3.Map"}, ""},
    {"StarListsEveryMapInByteOrder", "*", {"LEVEL1.MAP", "LEVEL2.map", "Level3.Map", "my.level.MAP"}, ""},
    {"WildExtensionReplacedToo", "*.*", {"LEVEL1.MAP", "LEVEL2.map", "Level3.Map", "my.level.MAP"}, ""},
    {"QuestionMarkIsOneCharacter", "LEVEL?", {"LEVEL1.MAP", "LEVEL2.map", "Level3.Map"}, ""},
    {"OnlyTheLastDotStartsTheExtension", "my.level.x", {"my.level.MAP"}, ""},
    {"DotInTheNameCutsIt", "my.level", {}, "my.level not found\n"},
    {"SubfolderKeepsItsPrefix", "MAPS/*", {"MAPS/A.MAP", "MAPS/B.MAP"}, ""},
#ifdef _WIN32
    {"BackslashSeparatesFolders", "MAPS\\*.*", {"MAPS\\A.MAP", "MAPS\\B.MAP"}, ""},
    {"DeeperFolderWithMixedSeparators", "MAPS\\deeper/c", {"MAPS\\deeper/C.MAP"}, ""},
#else
    // Shown as typed; only the system's calls take the converted folder.
    {"BackslashSeparatesFolders", "MAPS\\*.*", {"MAPS\\A.MAP", "MAPS\\B.MAP"}, "",
     {"MAPS/A.MAP", "MAPS/B.MAP"}},
    {"DeeperFolderWithMixedSeparators", "MAPS\\deeper/c", {"MAPS\\deeper/C.MAP"}, "",
     {"MAPS/deeper/C.MAP"}},
    {"NameWithoutWildCardsBehindBackslash", "MAPS\\a", {"MAPS\\A.MAP"}, "", {"MAPS/A.MAP"}},
#endif
    {"WildCardsDoNotReachIntoFolders", "MAPS", {}, "MAPS not found\n"},
    {"FoldersAreNotListed", "SUB", {}, "SUB not found\n"},
    {"NotFoundNamesTheArgumentAsTyped", "MAPS\\nothing.x", {}, "MAPS\\nothing.x not found\n"},
    {"PercentSignsArePrintedAsTyped", "100%s%d", {}, "100%s%d not found\n"},
    {"MissingFolder", "nowhere/*", {}, "nowhere/* not found\n"},
  });
}

INSTANTIATE_TEST_SUITE_P(MapFolder, ProcessArgumentTest, testing::ValuesIn(MapFolderCases()),
                         support::CaseName());

#ifndef _WIN32
// A colon is no drive, and a backslash in a name the folder lists is kept
// as it is.
std::vector<ArgumentCase> PosixNameCases() {
  return In(PlantPosixNames, {
    {"ColonIsNoDrive", "a:level", {"a:level.MAP"}, ""},
    {"ColonWithWildCard", "?:*", {"a:level.MAP", "c:x.MAP"}, ""},
    {"FoundBackslashKept", "*",
     {"LEVEL5.MAP", "a:level.MAP", "c:x.MAP", "level5.map", "odd\\name.MAP",
      u8"\u00DCber.MAP", u8"\U0001F3AElevel.MAP"},
     ""},
    // One character, however many bytes it takes.
    {"QuestionMarkIsOneAccentedLetter", "?ber", {u8"\u00DCber.MAP"}, ""},
    {"QuestionMarkIsOneEmoji", "?level", {u8"\U0001F3AElevel.MAP"}, ""},
    // Letter case is searched for only when the name itself is missing.
    {"ExactNameTakenAsItIs", "LEVEL5", {"LEVEL5.MAP"}, ""},
    // The extension typed becomes .MAP, so level5.MAP is not there.
    {"TypedExtensionIsReplaced", "level5.map", {"LEVEL5.MAP", "level5.map"}, ""},
    {"OtherCaseWhereTheNameIsMissing", "Level5", {"LEVEL5.MAP", "level5.map"}, ""},
    {"FolderIsNoMatch", "odd", {}, "odd not found\n"},
    {"FoundBackslashKeptBehindTypedFolder", "./*name", {"./odd\\name.MAP"}, ""},
    {"TypedBackslashIsAFolder", "odd\\name", {"odd\\name.MAP"}, "", {"odd/name.MAP"}},
    {"TypedBackslashBeforeFoundBackslash", ".\\*name", {".\\odd\\name.MAP"}, "",
     {"./odd\\name.MAP"}},
  });
}

INSTANTIATE_TEST_SUITE_P(PosixNames, ProcessArgumentTest, testing::ValuesIn(PosixNameCases()),
                         support::CaseName());
#endif

TEST_F(MapFolderTest, CommandLineIsExpandedInOrderUntilALoneSwitch) {
  Args args{"LEVEL2", "absent", "LEVEL?", "level2", "-", "-x", "LEVEL1"};
  ResetOptionScanner();
  testing::internal::CaptureStdout();
  listing::FileSearch search;
  EXPECT_EQ(ParseOptions(args.argc(), args.argv(), search), Expansion::kNothing);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "absent not found\n");
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"LEVEL2.map", "LEVEL1.MAP", "LEVEL2.map",
                                                     "Level3.Map", "LEVEL2.map"}));
}

// Whole runs, each in a child process: the exact bytes on standard output and
// the exit status.
struct RunCase {
  // A pointer to a string literal, so it stays valid when GoogleTest copies the case.
  const char* name;
  std::vector<std::string> arguments;
  std::string output;  // after the banner line
  int status;
  // Handed to support::Exactly as the match for the child's standard error; the rows that expect a
  // warning fill it in.
  std::string errors = "";  // on standard error
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

#ifndef _WIN32
std::string kLinkLine(const std::string& name) {
  return "mapup4: " + name +
         ": a symbolic link: only a regular file is converted, and links are never followed\n";
}
#endif

std::vector<RunCase> RunCases() {
  const std::string tooLong(platform::kMaxPath, 'L');
  const std::string tooLongWithMap(platform::kMaxPath - 4, 'L');
  const std::string fitsWithMap(platform::kMaxPath - 5, 'L');
  const std::string longSwitch = "-" + std::string(200, 'x');
  return {
      {"NoArguments",
       {},
       "Usage:\n  MAPUP4 map1 map2 (wild cards ok)\n\nTECHNICAL INFO:\n"
       "  sizeof(XSPRITE)=32\n  sizeof(XSECTOR)=52\n  sizeof(XWALL)=28",
       0},
      // An argument that names nothing ends a normal run with 2, as ls does,
      // so that a typo shows.
      {"NothingFoundEndsWithTwo", {"absent", "other*"}, "absent not found\nother* not found\n", 2},
      {"LoneSwitchOnly", {"-"}, "", 0},
      {"LoneSwitchLast", {"absent", "-"}, "absent not found\n", 2},
      // A shell that expands * over a file named "-" must not end the list
      // without a word.
      {"LoneSwitchHidesWhatFollows", {"absent", "-", "-x"}, "absent not found\n", 2,
       "mapup4: 1 argument after - ignored\n"},
      {"LoneSwitchHidesMaps", {"-", "LEVEL1", "LEVEL2", "-"}, "", 0,
       "mapup4: 3 arguments after - ignored\n"},
      {"UnknownSwitch", {"-x"}, "Invalid argument: -x", 1},
#ifdef _WIN32
      {"QuestionSwitch", {"/?"}, "Invalid argument: /?", 1},
      {"LoneSlashHidesWhatFollows", {"absent", "/", "-x"}, "absent not found\n", 2,
       "mapup4: 1 argument after / ignored\n"},
#else
      {"AbsolutePathIsAFileSpecification", {"/nowhere/LEVEL?"}, "/nowhere/LEVEL? not found\n", 2},
#endif
      {"DoubleDash", {"--"}, "Invalid argument: --", 1},
      {"RejectionAfterMapsConvertsNothing", {"LEVEL1", "absent", "-q", "LEVEL2"},
       "absent not found\nInvalid argument: -q", 1},
      {"PercentInASwitch", {"-%s%n"}, "Invalid argument: -%s%n", 1},
      {"LongSwitchShownWhole", {longSwitch}, "Invalid argument: " + longSwitch, 1},
      {"PathTooLong", {"LEVEL1", tooLong}, "Path too long: " + tooLong, 1},
      {"PathTooLongOnceMapIsAdded", {tooLongWithMap}, "Path too long: " + tooLongWithMap, 1},
      {"LongestPathThatFits", {fitsWithMap}, fitsWithMap + " not found\n", 2},
      // A name typed exactly that holds something but a map is not found
      // either; standard error says what is there and why it is not taken.
      // A pattern passes over such names in silence.
      {"FolderNamedExactly", {"SUB"}, "SUB not found\n", 2,
       "mapup4: SUB.MAP: a folder: only a regular file is converted\n"},
      {"PatternPassesOverAFolder", {"SU?"}, "SU? not found\n", 2},
#ifndef _WIN32
      {"LinkNamedExactly", {"LINK"}, "LINK not found\n", 2, kLinkLine("LINK.MAP")},
      {"DanglingLinkNamedExactly", {"DANGLING.x"}, "DANGLING.x not found\n", 2,
       kLinkLine("DANGLING.MAP")},
      {"LinkInATypedFolderIsNamedAsTyped", {"MAPS\\link", "MAPS\\LINK"},
       "MAPS\\link not found\nMAPS\\LINK not found\n", 2, kLinkLine("MAPS\\LINK.MAP")},
      {"FifoNamedExactly", {"PIPE.MA3"}, "PIPE.MA3 not found\n", 2,
       "mapup4: PIPE.MAP: a FIFO: only a regular file is converted\n"},
      {"PatternPassesOverLinksAndFifos", {"LIN?", "PIPE*", "D*"},
       "LIN? not found\nPIPE* not found\nD* not found\n", 2},
#endif
  };
}

class RunTest : public MapFolderTest, public testing::WithParamInterface<RunCase> {};

TEST_P(RunTest, PrintsExactlyAndEndsWithItsStatus) {
  const RunCase& run = GetParam();
  // A folder of its own, so that the output file does not land among the maps of the working
  // folder.
  ScratchFolder captured;
  const std::string stdoutPath = captured / "stdout";
  // EXPECT_EXIT runs the block in a child process, so the list and the scanner it changes are not
  // those of this process. GoogleTest matches the child's standard error but not its standard
  // output, which is why that goes to a file. std::exit turns a status that ConverterMain returns
  // into the child's exit status; a block that simply ran to its end would fail the test. Changes
  // to files would outlast the child, hence the checks below.
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        ResetOptionScanner();
        Args args(run.arguments);
        std::exit(ConverterMain(args.argc(), args.argv()));
      },
      testing::ExitedWithCode(run.status), support::Exactly(run.errors));
  EXPECT_EQ(support::ReadFile(stdoutPath), "Vakro Map 4 Converter\n" + run.output);
  // Nothing was converted: every map is as it was, and no backup was made.
  EXPECT_EQ(support::ReadFile("LEVEL1.MAP"), "map");
  EXPECT_EQ(support::ReadFile("LEVEL2.map"), "map");
  // Looks for LEVEL2.MA3 because the fixture itself makes a LEVEL1.MA3, whose presence would prove
  // nothing.
  EXPECT_FALSE(support::fs::exists("LEVEL2.MA3"));
}

INSTANTIATE_TEST_SUITE_P(Table, RunTest, testing::ValuesIn(RunCases()), support::CaseName());

}  // namespace
