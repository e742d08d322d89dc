// mapup4.exe on every name a Windows user can have: names in any script,
// typed in any letter case, paths beyond 260 characters, short 8.3 names, a
// map that another program holds open, a read-only map, and a temporary
// folder whose name lies outside the ANSI code page. Names are UTF-8 here as
// in the program, and reach the system in UTF-16.
#include <gtest/gtest.h>

#include "windows/windows_api.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "error/failures.h"
#include "generator.h"
#include "replace/map_in_work.h"
#include "replace/replacement.h"
#include "support/replacement_steps.h"
#include "platform/platform.h"
#include "support/conversion.h"
#include "windows/windows_support.h"

namespace windows_test {
namespace {

using support::ConvertInMemory;

Bytes MapFor(const std::string& name) {
  std::uint32_t seed = 11;
  for (char c : name) seed = seed * 31 + static_cast<unsigned char>(c);
  return GenerateMap(seed, SmallShape());
}

// What the run printed after the banner line, line ends made LF, once every
// line end has been checked to be CR LF.
std::string Progress(const ToolRun& run) {
  for (std::size_t i = 0; i < run.output.size(); ++i) {
    if (run.output[i] == '\n') {
      EXPECT_TRUE(i > 0 && run.output[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  const std::string output = WithoutCarriageReturns(run.output);
  const std::size_t newline = output.find('\n');
  if (newline == std::string::npos) return "(no banner line) " + output;
  return output.substr(newline + 1);
}

std::string BackupOf(const std::string& map) {
  const std::string stem = map.substr(0, map.rfind('.'));
  return stem + (map.substr(map.rfind('.')) == ".map" ? ".ma3" : ".MA3");
}

// The maps of one folder: the names of several scripts, and the names that
// the ANSI conversions of those turned them into (a best-fit Ronin, question
// marks that became a wild card matching 1234567 and LEVEL10).
const std::vector<std::string>& FolderNames() {
  static const std::vector<std::string> names = {
      "1234567.MAP", "AAA.MAP",     "LEVEL10.MAP", "Ronin.MAP",  u8"R\u014Dnin.MAP",
      "ZZZ.MAP",     u8"\u00DCber.MAP", u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C.MAP",
      u8"\u5730\u56F3.MAP", u8"\U0001F3AElevel.MAP"};
  return names;
}

struct NameCase {
  const char* label;
  std::string arguments;            // UTF-8
  std::vector<std::string> converted;
  std::string progress;             // after the banner, LF line ends, UTF-8
  bool throughCmd;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

std::string Converted(const std::string& name) { return name + " => " + name + " OK.\n"; }

const std::string kCyrillic = u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C.MAP";  // Уровень
const std::string kLatin = u8"\u00DCber.MAP";                                       // Über
const std::string kMacron = u8"R\u014Dnin.MAP";                                     // Rōnin
const std::string kCjk = u8"\u5730\u56F3.MAP";                                      // 地図
const std::string kEmoji = u8"\U0001F3AElevel.MAP";  // two UTF-16 units: a surrogate pair

class Names : public ::testing::TestWithParam<NameCase> {};

// Only the maps named are converted, and their names are printed as they
// are stored, in UTF-8, since the output goes to a file.
TEST_P(Names, MatchWhatWasTypedInEveryScriptAndLetterCase) {
  const NameCase& c = GetParam();
  ScratchFolder folder;
  for (const std::string& name : FolderNames()) PutIn(folder, name, MapFor(name));

  const ToolRun run = RunMapup4(folder.path(), c.arguments, c.throughCmd);

  // An argument that named nothing ends the run with 2.
  const bool named = std::string(c.progress).find(" not found\n") == std::string::npos;
  EXPECT_EQ(named ? 0 : 2, run.exitCode);
  EXPECT_EQ(c.progress, Progress(run));
  std::map<std::string, Bytes> expected;
  for (const std::string& name : FolderNames()) expected[name] = MapFor(name);
  for (const std::string& name : c.converted) {
    expected[name] = ConvertInMemory(MapFor(name));
    expected[BackupOf(name)] = MapFor(name);
  }
  std::vector<std::string> names;
  for (const auto& file : expected) names.push_back(file.first);
  ASSERT_EQ(names, FilesIn(folder));
  for (const auto& file : expected) {
    EXPECT_TRUE(file.second == ReadIn(folder, file.first)) << file.first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Names,
    ::testing::Values(
        NameCase{"Cyrillic", u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C", {kCyrillic},
                 Converted(kCyrillic), false},
        NameCase{"CyrillicInLowerCase", u8"\u0443\u0440\u043E\u0432\u0435\u043D\u044C",
                 {kCyrillic}, Converted(kCyrillic), false},
        NameCase{"CyrillicWildCard", u8"\u0443\u0440*", {kCyrillic}, Converted(kCyrillic),
                 false},
        NameCase{"LatinWithMacron", u8"R\u014Dnin", {kMacron}, Converted(kMacron), false},
        NameCase{"AccentedInLowerCase", u8"\u00FCber", {kLatin}, Converted(kLatin), false},
        NameCase{"Cjk", u8"\u5730\u56F3.MA3", {kCjk}, Converted(kCjk), false},
        // '?' is one character, a surrogate pair too.
        NameCase{"QuestionMarkIsOneLetter", "?ber", {kLatin}, Converted(kLatin), false},
        NameCase{"QuestionMarkIsOneEmoji", "?level", {kEmoji}, Converted(kEmoji), false},
        NameCase{"QuestionMarksAreNoHalves", "??level", {}, "??level not found\n", false},
        NameCase{"ThroughCmd", u8"\u0443\u0440\u043E\u0432\u0435\u043D\u044C \u5730\u56F3",
                 {kCyrillic, kCjk}, Converted(kCyrillic) + Converted(kCjk), true},
        NameCase{"NotFoundAsTyped", u8"\u0423\u0440\u043E\u0432\u043D\u0438", {},
                 u8"\u0423\u0440\u043E\u0432\u043D\u0438 not found\n", false},
        // Upper case, UTF-16 code unit by code unit: ASCII first, then Ü
        // (U+00DC), У (U+0423) and 地 (U+5730).
        NameCase{"EveryMapInTheOrderOfNtfs", "*", FolderNames(),
                 Converted("1234567.MAP") + Converted("AAA.MAP") + Converted("LEVEL10.MAP") +
                     Converted("Ronin.MAP") + Converted(kMacron) + Converted("ZZZ.MAP") +
                     Converted(kLatin) + Converted(kCyrillic) + Converted(kCjk) +
                     Converted(kEmoji),
                 false}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

// ---- Paths beyond 260 characters --------------------------------------------

struct LongPathCase {
  const char* label;
  std::size_t mapPathLength;  // of the map's full path, in UTF-16 units
  const char* letter;         // UTF-8, one UTF-16 unit: the folders' names repeat it
  std::size_t longestName;    // of a folder; Linux under Wine takes 255 UTF-8 bytes
  bool relative;              // typed below the working folder, not in full
};

void PrintTo(const LongPathCase& c, std::ostream* out) { *out << c.label; }

class LongPaths : public ::testing::TestWithParam<LongPathCase> {};

// The folders that bring the map's full path to the length asked for, the
// last one making up the rest.
std::vector<std::string> FoldersFor(const LongPathCase& c, std::size_t rootLength) {
  std::vector<std::string> folders;
  const std::size_t fixed = rootLength + std::string("\\LEVEL1.MAP").size();
  std::size_t left = c.mapPathLength - fixed;
  while (left > 0) {
    const std::size_t size = std::min<std::size_t>(left - 1, c.longestName);  // and its '\'
    std::string name;
    for (std::size_t i = 0; i < size; ++i) name += c.letter;
    folders.push_back(name);
    left -= size + 1;
  }
  return folders;
}

TEST_P(LongPaths, AreConvertedUpToTheLimitOfTheSystem) {
  const LongPathCase& c = GetParam();
  ScratchFolder folder;
  const std::size_t rootLength = folder.path().wstring().size();
  ASSERT_LT(rootLength + 40, c.mapPathLength) << "the scratch folder's path is too long";
  std::string relative;
  for (const std::string& name : FoldersFor(c, rootLength)) {
    relative += (relative.empty() ? "" : "\\") + name;
    MakeFolderIn(folder, relative);
  }
  const std::string map = relative + "\\LEVEL1.MAP";
  ASSERT_EQ(c.mapPathLength, PathIn(folder, map).size());
  const Bytes old = MapFor("long");
  PutIn(folder, map, old);

  const std::string typed =
      (c.relative ? relative : Utf8(folder.path().wstring()) + "\\" + relative) + "\\LEVEL1";
  const ToolRun run = RunMapup4(folder.path(), "\"" + typed + "\"");

  EXPECT_EQ(0, run.exitCode) << run.errors;
  EXPECT_EQ(typed + ".MAP => " + typed + ".MAP OK.\n", Progress(run));
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MA3", "LEVEL1.MAP"}), FilesIn(folder, relative));
  EXPECT_TRUE(ConvertInMemory(old) == ReadIn(folder, map));
  EXPECT_TRUE(old == ReadIn(folder, relative + "\\LEVEL1.MA3"));
  RemoveTreeIn(folder, FoldersFor(c, rootLength).front());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LongPaths,
    ::testing::Values(
        // Its temporary name (13 characters more) passes 260.
        LongPathCase{"JustBelowTheClassicLimit", 255, "d", 200, false},
        LongPathCase{"BeyondTheClassicLimit", 400, "d", 200, false},
        LongPathCase{"BeyondTheClassicLimitTypedRelative", 400, "d", 200, true},
        // As long as Linux takes a path under Wine (4096 UTF-8 bytes).
        LongPathCase{"ThousandsOfCharacters", 3000, "d", 200, false},
        LongPathCase{"CyrillicLetters", 1500, u8"\u0434", 120, false}),
    [](const ::testing::TestParamInfo<LongPathCase>& info) { return info.param.label; });

// ---- Names of devices -------------------------------------------------------

// Files that archives and shares bring under the names of devices, made here
// through "\\?\": each is converted as the file it is, never opened as the
// device (a console, a printer port, the null device). They are kept in a
// folder that the test removes through "\\?\" too: the scratch folder's own
// clean-up would meet the devices.
class DeviceNames : public ::testing::Test {
 protected:
  DeviceNames() { MakeFolderIn(folder_, "devices"); }
  ~DeviceNames() override { RemoveTreeIn(folder_, "devices"); }

  ToolRun RunInDevices(const std::string& arguments) const {
    return RunMapup4(folder_.path() / "devices", arguments);
  }
  void ExpectConverted(const std::string& name) const {
    EXPECT_TRUE(ConvertInMemory(MapFor(name)) == ReadIn(folder_, "devices\\" + name)) << name;
    EXPECT_TRUE(MapFor(name) == ReadIn(folder_, "devices\\" + BackupOf(name))) << name;
  }

  ScratchFolder folder_;
};

TEST_F(DeviceNames, ListedAreConvertedAsFiles) {
  const std::vector<std::string> devices = {"AUX.MAP",    "COM1.MAP", "con.map",
                                            "CONIN$.MAP", "LPT1.MAP", "NUL.MAP"};
  for (const std::string& name : devices) PutIn(folder_, "devices\\" + name, MapFor(name));

  const ToolRun run = RunInDevices("*");

  EXPECT_EQ(0, run.exitCode) << run.errors;
  std::string progress;
  for (const std::string& name : devices) progress += Converted(name);
  EXPECT_EQ(progress, Progress(run));
  for (const std::string& name : devices) ExpectConverted(name);
}

// A name typed without wild cards is looked up as the folder holds it too.
TEST_F(DeviceNames, TypedAreConvertedAsFiles) {
  PutIn(folder_, "devices\\AUX.MAP", MapFor("AUX.MAP"));

  const ToolRun run = RunInDevices("aux");

  EXPECT_EQ(0, run.exitCode) << run.errors;
  EXPECT_EQ(Converted("AUX.MAP"), Progress(run));
  ExpectConverted("AUX.MAP");
}

// ---- Short names -----------------------------------------------------------

// The short name that the file system keeps for `longName` in `folder`;
// empty where it keeps none.
std::string ShortNameOf(const ScratchFolder& folder, const std::string& longName) {
  wchar_t shortPath[MAX_PATH];
  const DWORD length =
      GetShortPathNameW(PathIn(folder, longName).c_str(), shortPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  const std::wstring path(shortPath, length);
  const std::string name = Utf8(path.substr(path.rfind(L'\\') + 1));
  return name == longName ? std::string() : name;
}

// A long name can be typed by its short name, as everywhere else in Windows;
// the map keeps its long name, and so does its backup.
TEST(ShortName, NamesTheMapByItsLongName) {
  ScratchFolder folder;
  const std::string map = "My Big Level.map";
  PutIn(folder, map, MapFor(map));
  PutIn(folder, "LEVEL1.MAPX", MapFor("x"));
  const std::string shortName = ShortNameOf(folder, map);
  if (shortName.empty()) GTEST_SKIP() << "this file system keeps no short names";
  const std::string shortStem = shortName.substr(0, shortName.rfind('.'));
  std::string lowerStem = shortStem;
  for (char& ch : lowerStem) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  const ToolRun run = RunMapup4(folder.path(), lowerStem);

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(Converted(map), Progress(run)) << shortName;
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAPX", "My Big Level.ma3", map}), FilesIn(folder));
  EXPECT_TRUE(ConvertInMemory(MapFor(map)) == ReadIn(folder, map));
  EXPECT_TRUE(MapFor(map) == ReadIn(folder, "My Big Level.ma3"));
  EXPECT_TRUE(MapFor("x") == ReadIn(folder, "LEVEL1.MAPX"));
}

// ---- A map that another program holds open --------------------------------

// Another program (hold_open) that keeps a file open, sharing `sharing` (see
// hold_open.cpp; "lock": as a run holds the map it converts), as long as
// this lives or until LetGo().
class OtherProgramHolding {
 public:
  OtherProgramHolding(const ScratchFolder& folder, const std::string& file,
                      const std::string& sharing = "rw")
      : marker_(folder.path().wstring() + L"-held-" + Wide(sharing)),
        program_({HOLD_OPEN_EXE, "\"" + Slashed(Utf8(PathIn(folder, file))) + "\"",
                  "\"" + Slashed(Utf8(marker_)) + "\"", sharing},
                 folder.path(), {}, Inherited()) {
    if (!program_.started()) return;
    for (int waited = 0; waited < 3000 && !holding_; ++waited) {
      holding_ = GetFileAttributesW(marker_.c_str()) != INVALID_FILE_ATTRIBUTES;
      if (!holding_ && program_.HasEnded()) break;
      if (!holding_) Sleep(10);
    }
  }
  ~OtherProgramHolding() { LetGo(); }
  OtherProgramHolding(const OtherProgramHolding&) = delete;
  OtherProgramHolding& operator=(const OtherProgramHolding&) = delete;

  bool holding() const { return holding_; }

  void LetGo() {
    DeleteFileW(marker_.c_str());
    if (program_.started() && !let_go_) program_.Wait();
    let_go_ = true;
  }

 private:
  // Its standard streams are the test's own: nothing of it is kept.
  static support::ToolOptions Inherited() {
    support::ToolOptions options;
    options.output = support::OutputTo::kInherited;
    return options;
  }
  // Windows takes '\\' between the parts of a path.
  static std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  std::wstring marker_;
  support::StartedTool program_;
  bool holding_ = false;
  bool let_go_ = false;
};

class HeldWithSharing : public ::testing::TestWithParam<const char*> {};

// Windows moves no name over a file that anybody holds open, whatever it
// shares: every such map is refused before anything is written (no backup
// that would stay behind as a second name of the old map, no temporary
// file), with the reason; once it is free, it converts.
TEST_P(HeldWithSharing, IsRefusedBeforeAnythingIsWritten) {
  ScratchFolder folder;
  const std::string map = "L.MAP";
  const Bytes old = MapFor(map);
  PutIn(folder, map, old);
  {
    const OtherProgramHolding other(folder, map, GetParam());
    ASSERT_TRUE(other.holding());

    const ToolRun run = RunMapup4(folder.path(), "*");

    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(map + " MAP (0): unable to open MAP file", Progress(run));
    EXPECT_EQ("mapup4: " + map + ": in use by another program\r\n", run.errors);
    EXPECT_EQ((std::vector<std::string>{map}), FilesIn(folder));
  }
  EXPECT_TRUE(old == ReadIn(folder, map));
  const ToolRun again = RunMapup4(folder.path(), "*");
  EXPECT_EQ(0, again.exitCode) << again.output;
  EXPECT_EQ(Converted(map), Progress(again));
  EXPECT_EQ((std::vector<std::string>{BackupOf(map), map}), FilesIn(folder));
  EXPECT_TRUE(old == ReadIn(folder, BackupOf(map)));
}

INSTANTIATE_TEST_SUITE_P(Windows, HeldWithSharing,
                         ::testing::Values("-", "r", "w", "d", "rw", "rd", "wd", "rwd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string letters = info.param;
                           return letters == "-" ? std::string("Nothing") : letters;
                         });

// A program that opens the map only for its attributes takes no part in
// sharing, so the check before the load cannot see it, yet its handle stops
// the final move all the same: the move fails, and the map is left as it
// was, with no backup and no temporary file.
TEST(MapInUse, AHolderOfItsAttributesAloneStopsTheMoveAndNothingStays) {
  ScratchFolder folder;
  PutIn(folder, "L.MAP", MapFor("L.MAP"));
  platform::Folder held;
  ASSERT_TRUE(held.Open(Utf8(PathIn(folder, "L.MAP")).c_str()).ok());
  temporary::NameSource names;
  MapInWork old;
  ASSERT_TRUE(support::OpenMapInWork(held, "L.MAP", &old).ok());
  const HANDLE other = CreateFileW(PathIn(folder, "L.MAP").c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  {
    support::ReplacementSteps replacement(held, names, "L.MAP", "L.MA3", old);
    ASSERT_FALSE(replacement.WriteNew("new", 3).failed());
    ASSERT_FALSE(replacement.KeepOld().failed());

    EXPECT_TRUE(replacement.Commit().failed());
    // The backup's name is removed, but stays until the other program closes
    // the file: the user is told so.
    const Outcome undone = replacement.GiveUp();
    ASSERT_EQ(1u, undone.cleanUps().size());
    EXPECT_EQ("L.MA3", undone.cleanUps().front().file.substr(
                           undone.cleanUps().front().file.size() - 5));
    EXPECT_EQ(0u, undone.cleanUps().front().reason.rfind("removed, but another program", 0));
  }
  CloseHandle(other);
  EXPECT_EQ((std::vector<std::string>{"L.MAP"}), FilesIn(folder));
  EXPECT_TRUE(MapFor("L.MAP") == ReadIn(folder, "L.MAP"));
}

// No program can write the map in place while a run holds it, nor cut it
// short; one that changes only its attributes changes its change time, and
// the run stops before the final move with the map as it was.
TEST(MapInUse, ChangedAfterItWasReadIsLeftAsItWas) {
  ScratchFolder folder;
  PutIn(folder, "L.MAP", MapFor("L.MAP"));
  const std::wstring path = PathIn(folder, "L.MAP");
  platform::Folder held;
  ASSERT_TRUE(held.Open(Utf8(path).c_str()).ok());
  temporary::NameSource names;
  MapInWork old;
  ASSERT_TRUE(support::OpenMapInWork(held, "L.MAP", &old).ok());
  {
    support::ReplacementSteps replacement(held, names, "L.MAP", "L.MA3", old);
    ASSERT_FALSE(replacement.WriteNew("new", 3).failed());
    ASSERT_FALSE(replacement.KeepOld().failed());
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                          FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    Sleep(20);  // past the file system's time step
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));

    const Outcome committed = replacement.Commit();
    ASSERT_TRUE(committed.failed());
    EXPECT_EQ(&failures::kMapChanged, &committed.failure());
  }
  old.Close();
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ((std::vector<std::string>{"L.MAP"}), FilesIn(folder));
  EXPECT_TRUE(MapFor("L.MAP") == ReadIn(folder, "L.MAP"));
}

// The standard error that a run started by RunMapup4 in `folder` has written
// so far, while it runs.
std::string ErrorsSoFar(const support::fs::path& folder) {
  const std::wstring path = folder.wstring() + L"-stderr.txt";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  char text[4096];
  DWORD got = 0;
  ReadFile(file, text, sizeof text, &got, nullptr);
  CloseHandle(file);
  return std::string(text, got);
}

// A run that meets a map in another run's work waits for it, saying so, and
// touches nothing meanwhile; then it takes the map as it finds it. The other
// run may hold the map locked, or be caught between its open and its lock,
// which is not another program's hold either.
class MapInWork : public ::testing::TestWithParam<const char*> {};

TEST_P(MapInWork, IsWaitedForAndThenTakenAsFound) {
  ScratchFolder folder;
  const std::string map = "L.MAP";
  const Bytes old = MapFor(map);
  PutIn(folder, map, old);
  OtherProgramHolding run(folder, map, GetParam());
  ASSERT_TRUE(run.holding());

  ToolRun waiting;
  std::thread second([&] { waiting = RunMapup4(folder.path(), "*"); });
  const std::string said = "mapup4: " + map + ": in use by another run; waiting for it\r\n";
  std::string errors;
  for (int look = 0; look < 6000 && errors.find(said) == std::string::npos; ++look) {
    Sleep(10);
    errors = ErrorsSoFar(folder.path());
  }
  EXPECT_NE(std::string::npos, errors.find(said)) << errors;
  EXPECT_EQ((std::vector<std::string>{map}), FilesIn(folder));
  run.LetGo();
  second.join();

  EXPECT_EQ(0, waiting.exitCode) << waiting.output << waiting.errors;
  EXPECT_EQ(Converted(map), Progress(waiting));
  EXPECT_EQ(said, waiting.errors);
  EXPECT_TRUE(ConvertInMemory(old) == ReadIn(folder, map));
  EXPECT_TRUE(old == ReadIn(folder, BackupOf(map)));
}

INSTANTIATE_TEST_SUITE_P(Windows, MapInWork, ::testing::Values("lock", "open"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "lock" ? "HeldLocked"
                                                                    : "OpenedNotYetLocked";
                         });

// Runs at once over the same folder: one map waited for by two runs, and
// many maps that the runs take turns at; every map converted once, every
// backup exactly its old bytes, nothing else left, and no run fails. Each
// run works from a folder of its own (the tool runner keeps its output
// beside it): the maps' folder, and folders above it.
struct RunsAtOnceCase {
  const char* label;
  int maps;
  int runs;
  bool heldFirst;  // a run holds the (single) map as the others start
};

void PrintTo(const RunsAtOnceCase& c, std::ostream* out) { *out << c.label; }

class RunsAtOnce : public ::testing::TestWithParam<RunsAtOnceCase> {};

TEST_P(RunsAtOnce, ConvertEveryMapOnceAndKeepEveryBackup) {
  const RunsAtOnceCase& c = GetParam();
  ScratchFolder top;
  MakeFolderIn(top, "maps");
  std::vector<std::string> maps;
  for (int i = 0; i < c.maps; ++i) {
    maps.push_back("M" + std::to_string(1000 + i) + ".MAP");
    PutIn(top, "maps\\" + maps.back(), MapFor(maps.back()));
  }
  std::vector<support::fs::path> workFolders = {top.path() / "maps"};
  std::vector<std::string> patterns = {"*"};
  for (int run = 1; run < c.runs; ++run) {
    const std::string name = "from" + std::to_string(run);
    MakeFolderIn(top, name);
    workFolders.push_back(top.path() / name);
    patterns.push_back("..\\maps\\*");
  }
  std::unique_ptr<OtherProgramHolding> first;
  if (c.heldFirst) {
    first = std::make_unique<OtherProgramHolding>(top, "maps\\" + maps.front(), "lock");
    ASSERT_TRUE(first->holding());
  }

  std::vector<ToolRun> runs(static_cast<std::size_t>(c.runs));
  std::vector<std::thread> threads;
  for (std::size_t run = 0; run < runs.size(); ++run) {
    threads.emplace_back(
        [&, run] { runs[run] = RunMapup4(workFolders[run], patterns[run]); });
  }
  if (first) {
    // Let go once every run waits for it.
    for (std::size_t run = 0; run < runs.size(); ++run) {
      for (int look = 0; look < 6000 && ErrorsSoFar(workFolders[run]).find(
                                            "waiting for it") == std::string::npos;
           ++look) {
        Sleep(10);
      }
      EXPECT_NE(std::string::npos, ErrorsSoFar(workFolders[run]).find("waiting for it"));
    }
    first->LetGo();
  }
  for (std::thread& thread : threads) thread.join();

  std::size_t converted = 0;
  for (const ToolRun& run : runs) {
    EXPECT_EQ(0, run.exitCode) << run.output << run.errors;
    const std::string output = WithoutCarriageReturns(run.output);
    for (std::size_t at = output.find(" OK.\n"); at != std::string::npos;
         at = output.find(" OK.\n", at + 1)) {
      ++converted;
    }
  }
  EXPECT_EQ(maps.size(), converted);
  std::vector<std::string> expected;
  for (const std::string& map : maps) {
    expected.push_back(BackupOf(map));
    expected.push_back(map);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, FilesIn(top, "maps"));
  for (const std::string& map : maps) {
    EXPECT_TRUE(MapFor(map) == ReadIn(top, "maps\\" + BackupOf(map))) << map;
    EXPECT_TRUE(ConvertInMemory(MapFor(map)) == ReadIn(top, "maps\\" + map)) << map;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, RunsAtOnce,
    ::testing::Values(RunsAtOnceCase{"TwoRunsWaitForAHeldMap", 1, 2, true},
                      RunsAtOnceCase{"ThreeRunsWaitForAHeldMap", 1, 3, true},
                      RunsAtOnceCase{"TwoRunsOverManyMaps", 120, 2, false},
                      RunsAtOnceCase{"ThreeRunsOverManyMaps", 120, 3, false}),
    [](const ::testing::TestParamInfo<RunsAtOnceCase>& info) { return info.param.label; });

// ---- Attributes -------------------------------------------------------------

// The backup is the old file, read-only as it was; the new map is an
// ordinary writable file.
TEST(ReadOnlyMap, KeepsItsAttributeOnTheBackup) {
  ScratchFolder folder;
  const std::string map = kLatin;
  const Bytes old = MapFor(map);
  PutIn(folder, map, old);
  ASSERT_TRUE(SetFileAttributesW(PathIn(folder, map).c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

  const ToolRun run = RunMapup4(folder.path(), u8"\u00FCBER");

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(Converted(map), Progress(run));
  EXPECT_TRUE(ConvertInMemory(old) == ReadIn(folder, map));
  EXPECT_TRUE(old == ReadIn(folder, BackupOf(map)));
  EXPECT_EQ(0u, AttributesIn(folder, map) & FILE_ATTRIBUTE_READONLY);
  EXPECT_NE(0u, AttributesIn(folder, BackupOf(map)) & FILE_ATTRIBUTE_READONLY);
}

// ---- The debug screen in a temporary folder of any name -------------------

TEST(DebugScreen, LivesInATemporaryFolderOutsideTheCodePage) {
  ScratchFolder folder;
  const std::string temporary = u8"\u0412\u0440\u0435\u043C\u0435\u043D\u043D\u0430\u044F";
  MakeFolderIn(folder, temporary);
  MakeFolderIn(folder, "maps");
  PutIn(folder, "maps\\LEVEL1.MAP", MapFor("LEVEL1.MAP"));
  PutIn(folder, "maps\\LEVEL1.MA3", MapFor("earlier"));
  const std::string temporaryPath = Utf8(PathIn(folder, temporary));

  const ToolRun run = RunMapup4(folder.path() / "maps", "LEVEL1", false,
                                {{"DEBUG", "screen"}, {"TMP", temporaryPath},
                                 {"TEMP", temporaryPath}});

  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ(std::string::npos, run.errors.find("debug screen off")) << run.errors;
  ASSERT_EQ((std::vector<std::string>{"mapup4-mda"}), FilesIn(folder, temporary));
  const Bytes cells = ReadIn(folder, temporary + "\\mapup4-mda");
  ASSERT_EQ(4000u, cells.size());
  std::string firstRow;
  for (int column = 0; column < 34; ++column) firstRow += cells[column * 2];
  EXPECT_EQ("DB (2): backup file already exists", firstRow);
}

}  // namespace
}  // namespace windows_test
