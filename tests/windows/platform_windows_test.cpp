// The platform layer on Windows, against the real file system: the system's
// wild-card search and the ways Windows names and attributes differ.
#include <gtest/gtest.h>

#include "windows/windows_api.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "windows/windows_support.h"

namespace windows_test {
namespace {

std::vector<std::string> Search(const std::string& pattern) {
  std::vector<std::string> names;
  platform::FileSearch search(pattern.c_str());
  while (const char* name = search.Next()) names.push_back(name);
  return names;
}

// A folder holding maps in mixed case and the files a search must pass by.
class SearchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LEVEL1.MAP", "level2.map", "Level3.Map",
                             "LEVEL10.MAP", "LEVEL1.MAPX", "NOTES.TXT"}) {
      folder_.Put(name, BytesOf(name));
    }
    folder_.Put("HIDDEN.MAP", BytesOf("h"));
    AddAttributes(folder_.Path("HIDDEN.MAP"), FILE_ATTRIBUTE_HIDDEN);
    folder_.Put("SYSTEM.MAP", BytesOf("s"));
    AddAttributes(folder_.Path("SYSTEM.MAP"), FILE_ATTRIBUTE_SYSTEM);
    folder_.MakeFolder("FOLDER.MAP");
  }

  ScratchFolder folder_;
};

struct SearchCase {
  const char* pattern;  // below the folder
  std::vector<std::string> names;
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.pattern; }

class SearchPatterns : public SearchFolder,
                       public ::testing::WithParamInterface<SearchCase> {};

// LEVEL1.MAPX has the short name LEVEL1~1.MAP wherever short names are made:
// the system's search finds it for *.MAP, the program must not.
TEST_P(SearchPatterns, ListOrdinaryFilesWhoseLongNameMatchesSortedIgnoringCase) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(c.names, Search(folder_.path().string() + c.pattern)) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SearchPatterns,
    ::testing::Values(
        SearchCase{"\\*.MAP", {"LEVEL1.MAP", "LEVEL10.MAP", "level2.map", "Level3.Map"}},
        SearchCase{"/*.map", {"LEVEL1.MAP", "LEVEL10.MAP", "level2.map", "Level3.Map"}},
        SearchCase{"\\LEVEL?.MAP", {"LEVEL1.MAP", "level2.map", "Level3.Map"}},
        SearchCase{"\\level1.map", {"LEVEL1.MAP"}},
        SearchCase{"\\*1.*", {"LEVEL1.MAP", "LEVEL1.MAPX"}},
        SearchCase{"\\*.MAPX", {"LEVEL1.MAPX"}},
        SearchCase{"\\HIDDEN.MAP", {}},
        SearchCase{"\\SYSTEM.MAP", {}},
        SearchCase{"\\FOLDER.MAP", {}},
        SearchCase{"\\NOSUCH\\*.MAP", {}}));

TEST_F(SearchFolder, DriveRelativePatternSearchesTheCurrentFolderOfThatDrive) {
  char before[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryA(MAX_PATH, before));
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.path().string().c_str()));
  const std::string drive = folder_.path().string().substr(0, 2);  // "C:"
  const std::vector<std::string> names = Search(drive + "LEVEL?.MAP");
  SetCurrentDirectoryA(before);
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP", "level2.map", "Level3.Map"}),
            names);
}

TEST(Search, ListsInTheOrderOfNtfsWhateverTheOrderOfMaking) {
  ScratchFolder folder;
  for (const char* name : {"_.MAP", "Z.MAP", "b.map", "A_B.MAP", "AB.MAP"}) {
    folder.Put(name, BytesOf(name));
  }
  EXPECT_EQ((std::vector<std::string>{"AB.MAP", "A_B.MAP", "b.map", "Z.MAP", "_.MAP"}),
            Search(folder.path().string() + "\\*.MAP"));
}

// Letter case is ignored in every script, as the file system ignores it.
TEST(Search, MatchesLettersOfEveryScriptInAnyCase) {
  ScratchFolder folder;
  for (const char* name : {u8"\u00DCber.MAP", u8"\u00FCber.map.x", u8"R\u014Dnin.MAP",
                           "Ronin.MAP", u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C.MAP",
                           u8"\u5730\u56F3.MAP"}) {
    PutIn(folder, name, BytesOf(name));
  }
  const std::string root = Utf8(folder.path().wstring()) + "\\";
  EXPECT_EQ((std::vector<std::string>{u8"\u00DCber.MAP"}), Search(root + u8"\u00FCBER.map"));
  EXPECT_EQ((std::vector<std::string>{u8"R\u014Dnin.MAP"}), Search(root + u8"r\u014Cnin.MAP"));
  EXPECT_EQ((std::vector<std::string>{u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C.MAP"}),
            Search(root + u8"\u0443\u0420\u041E*.MAP"));
  EXPECT_EQ((std::vector<std::string>{"Ronin.MAP", u8"R\u014Dnin.MAP", u8"\u00DCber.MAP",
                                      u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C.MAP",
                                      u8"\u5730\u56F3.MAP"}),
            Search(root + "*.MAP"));
  EXPECT_EQ((std::vector<std::string>{}), Search(root + u8"\u5730.MAP"));
}

// The short name stands for the long one, whose extension still decides.
TEST(Search, FindsAFileByItsShortNameUnderItsLongName) {
  ScratchFolder folder;
  PutIn(folder, "My Big Level.map", BytesOf("m"));
  PutIn(folder, "LEVEL1.MAPX", BytesOf("x"));
  wchar_t shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameW(PathIn(folder, "My Big Level.map").c_str(), shortPath,
                                         MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring path(shortPath, length);
  const std::string shortName = Utf8(path.substr(path.rfind(L'\\') + 1));
  if (shortName == "My Big Level.map") GTEST_SKIP() << "this file system keeps no short names";
  const std::string root = Utf8(folder.path().wstring()) + "\\";

  EXPECT_EQ((std::vector<std::string>{"My Big Level.map"}), Search(root + shortName));
  EXPECT_EQ((std::vector<std::string>{"My Big Level.map"}),
            Search(root + shortName.substr(0, 3) + "*.MAP"));
  EXPECT_EQ((std::vector<std::string>{"My Big Level.map"}), Search(root + "*.MAP"));
}

// Long folders: every call takes a path past the classic limit.
TEST(FileServices, TakePathsBeyondTheClassicLimit) {
  ScratchFolder folder;
  std::string relative;
  for (int i = 0; i < 3; ++i) {
    relative += (relative.empty() ? "" : "\\") + std::string(150, static_cast<char>('a' + i));
    MakeFolderIn(folder, relative);
  }
  PutIn(folder, relative + "\\LEVEL1.MAP", BytesOf("old"));
  const std::string map = Utf8(PathIn(folder, relative + "\\LEVEL1.MAP"));
  const std::string backup = Utf8(PathIn(folder, relative + "\\LEVEL1.MA3"));
  ASSERT_GT(map.size(), 450u);

  char created[platform::kMaxPath];
  platform::FileHandle file = platform::kNoFile;
  ASSERT_TRUE(platform::CreateFileBeside(map.c_str(), created, &file).ok());
  EXPECT_TRUE(platform::WriteFully(file, "new", 3).ok());
  EXPECT_TRUE(platform::CloseFile(file).ok());
  EXPECT_EQ(platform::Status::Kind::kOk,
            platform::HardLink(map.c_str(), backup.c_str()).kind());
  EXPECT_TRUE(platform::ReplaceFile(created, map.c_str(), backup.c_str()).ok());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MA3", "LEVEL1.MAP"}), FilesIn(folder, relative));
  EXPECT_EQ(BytesOf("new"), ReadIn(folder, relative + "\\LEVEL1.MAP"));
  EXPECT_TRUE(platform::RemoveFile(backup.c_str()).ok());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP"}), Search(Utf8(PathIn(folder, relative)) + "\\*"));
  RemoveTreeIn(folder, std::string(150, 'a'));
}

// A file to be replaced is opened so that no other program can hold it in a
// way that would stop the replacement, and fails at once when one does.
TEST(OpenRegularFile, RefusesAndIsRefusedByHoldersThatForbidDeletion) {
  ScratchFolder folder;
  PutIn(folder, "LEVEL1.MAP", BytesOf("old"));
  const std::wstring map = PathIn(folder, "LEVEL1.MAP");
  constexpr DWORD kLikeFopen = FILE_SHARE_READ | FILE_SHARE_WRITE;

  const HANDLE other = CreateFileW(map.c_str(), GENERIC_READ, kLikeFopen, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  platform::FileHandle file = platform::kNoFile;
  platform::FileInfo info;
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION),
            platform::OpenRegularFile(Utf8(map).c_str(), &file, &info).systemCode());
  CloseHandle(other);

  ASSERT_TRUE(platform::OpenRegularFile(Utf8(map).c_str(), &file, &info).ok());
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(map.c_str(), GENERIC_READ, kLikeFopen, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  // The replacement's own steps go on meanwhile: reading, a backup link,
  // its removal.
  char old[3];
  EXPECT_TRUE(platform::ReadFully(file, old, 3).ok());
  platform::FileHandle reader = platform::kNoFile;
  EXPECT_TRUE(platform::OpenForReading(Utf8(map).c_str(), &reader).ok());
  EXPECT_TRUE(platform::CloseFile(reader).ok());
  const std::string backup = folder.Path("LEVEL1.MA3");
  EXPECT_EQ(platform::Status::Kind::kOk,
            platform::HardLink(Utf8(map).c_str(), backup.c_str()).kind());
  EXPECT_TRUE(platform::RemoveFile(backup.c_str()).ok());
  EXPECT_TRUE(platform::CloseFile(file).ok());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP"}), FilesIn(folder));
}

TEST(GetEnvironment, GivesValuesOutsideTheCodePageInUtf8) {
  const std::string value = u8"C:\\\u0412\u0440\u0435\u043C\u044F \u5730\u56F3";
  ASSERT_TRUE(SetEnvironmentVariableW(L"MAPUP4_TEST_VALUE", Wide(value).c_str()));
  const char* got = platform::GetEnvironment("MAPUP4_TEST_VALUE");
  SetEnvironmentVariableW(L"MAPUP4_TEST_VALUE", nullptr);
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(value, got);
  EXPECT_EQ(nullptr, platform::GetEnvironment("MAPUP4_TEST_VALUE"));
}

enum class Name { kAbsent, kPresent };

struct LinkCase {
  const char* label;
  Name existing;
  Name added;
  platform::Status::Kind result;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.label; }

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, RefuseATakenNameAndReportAMissingSource) {
  const LinkCase& c = GetParam();
  ScratchFolder folder;
  const std::string existing = folder.Path("LEVEL1.MAP");
  const std::string added = folder.Path("level1.ma3");  // names ignore case
  if (c.existing == Name::kPresent) folder.Put("LEVEL1.MAP", BytesOf("old"));
  if (c.added == Name::kPresent) folder.Put("LEVEL1.MA3", BytesOf("earlier"));

  EXPECT_EQ(c.result, platform::HardLink(existing.c_str(), added.c_str()).kind());

  if (c.result == platform::Status::Kind::kOk) {
    EXPECT_EQ(BytesOf("old"), ReadBytes(added));
    folder.Put("LEVEL1.MAP", BytesOf("new"));  // one file under two names
    EXPECT_EQ(BytesOf("new"), ReadBytes(added));
  } else if (c.added == Name::kPresent) {
    EXPECT_EQ(BytesOf("earlier"), ReadBytes(added));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Links,
    ::testing::Values(
        LinkCase{"Free", Name::kPresent, Name::kAbsent, platform::Status::Kind::kOk},
        LinkCase{"Taken", Name::kPresent, Name::kPresent, platform::Status::Kind::kExists},
        LinkCase{"NoSource", Name::kAbsent, Name::kAbsent, platform::Status::Kind::kMissing}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.label; });

TEST(RenameNoReplace, RefusesATargetThatDiffersOnlyInCase) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  folder.Put("LEVEL1.MA3", BytesOf("earlier"));

  EXPECT_EQ(platform::Status::Kind::kExists,
            platform::RenameNoReplace(folder.Path("LEVEL1.MAP").c_str(),
                                      folder.Path("level1.ma3").c_str()).kind());
  EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_EQ(BytesOf("earlier"), ReadBytes(folder.Path("LEVEL1.MA3")));

  EXPECT_EQ(platform::Status::Kind::kMissing,
            platform::RenameNoReplace(folder.Path("NOSUCH.MAP").c_str(),
                                      folder.Path("NOSUCH.MA3").c_str()).kind());
  EXPECT_EQ(platform::Status::Kind::kOk,
            platform::RenameNoReplace(folder.Path("LEVEL1.MAP").c_str(),
                                      folder.Path("LEVEL1.BAK").c_str()).kind());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.BAK", "LEVEL1.MA3"}), folder.Files());
}

struct ReplaceCase {
  const char* label;
  bool targetExists;
  bool targetReadOnly;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.label; }

class Replace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, MovesOverTheTargetEvenAReadOnlyOne) {
  const ReplaceCase& c = GetParam();
  ScratchFolder folder;
  folder.Put("NEW.TMP", BytesOf("new"));
  if (c.targetExists) {
    folder.Put("LEVEL1.MAP", BytesOf("old"));
    if (c.targetReadOnly) {
      AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
    }
  }

  ASSERT_TRUE(platform::ReplaceFile(folder.Path("NEW.TMP").c_str(),
                                    folder.Path("LEVEL1.MAP").c_str()).ok());

  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP"}), folder.Files());
  EXPECT_EQ(BytesOf("new"), ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_FALSE(IsReadOnly(folder.Path("LEVEL1.MAP")));  // the new file's own attributes
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Replace,
    ::testing::Values(ReplaceCase{"NoTarget", false, false},
                      ReplaceCase{"Writable", true, false},
                      ReplaceCase{"ReadOnly", true, true}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) {
      return info.param.label;
    });

// The attribute belongs to the file, which the backup link shares: cleared
// for the move, it is given back to the backup.
TEST(Replace, GivesAReadOnlyTargetsAttributeBackToItsBackup) {
  ScratchFolder folder;
  folder.Put("NEW.TMP", BytesOf("new"));
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(platform::Status::Kind::kOk,
            platform::HardLink(folder.Path("LEVEL1.MAP").c_str(),
                               folder.Path("LEVEL1.MA3").c_str()).kind());

  ASSERT_TRUE(platform::ReplaceFile(folder.Path("NEW.TMP").c_str(),
                                    folder.Path("LEVEL1.MAP").c_str(),
                                    folder.Path("LEVEL1.MA3").c_str()).ok());

  EXPECT_EQ(BytesOf("new"), ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("LEVEL1.MA3")));
  EXPECT_FALSE(IsReadOnly(folder.Path("LEVEL1.MAP")));
  EXPECT_TRUE(IsReadOnly(folder.Path("LEVEL1.MA3")));
}

TEST(Replace, FailureLeavesAReadOnlyTargetAsItWas) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);

  EXPECT_FALSE(platform::ReplaceFile(folder.Path("NOSUCH.TMP").c_str(),
                                     folder.Path("LEVEL1.MAP").c_str()).ok());

  EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_TRUE(IsReadOnly(folder.Path("LEVEL1.MAP")));
}

TEST(RemoveFile, TakesAReadOnlyNameAndLeavesTheOtherNamesReadOnly) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(platform::Status::Kind::kOk,
            platform::HardLink(folder.Path("LEVEL1.MAP").c_str(),
                               folder.Path("LEVEL1.MA3").c_str()).kind());

  EXPECT_TRUE(platform::RemoveFile(folder.Path("LEVEL1.MA3").c_str()).ok());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP"}), folder.Files());
  EXPECT_TRUE(IsReadOnly(folder.Path("LEVEL1.MAP")));
  EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("LEVEL1.MAP")));

  EXPECT_TRUE(platform::RemoveFile(folder.Path("LEVEL1.MAP").c_str()).ok());
  EXPECT_TRUE(folder.Files().empty());
  EXPECT_FALSE(platform::RemoveFile(folder.Path("LEVEL1.MAP").c_str()).ok());
}

TEST(CreateFileBeside, MakesFreshWritableFilesNextToAReadOnlyMap) {
  ScratchFolder folder;
  folder.MakeFolder("GAME");
  folder.Put("GAME\\LEVEL1.MAP", BytesOf("old"));
  AddAttributes(folder.Path("GAME\\LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  const std::string map = folder.Path("GAME\\LEVEL1.MAP");

  char first[platform::kMaxPath];
  char second[platform::kMaxPath];
  platform::FileHandle a = platform::kNoFile;
  platform::FileHandle b = platform::kNoFile;
  ASSERT_TRUE(platform::CreateFileBeside(map.c_str(), first, &a).ok());
  ASSERT_TRUE(platform::CreateFileBeside(map.c_str(), second, &b).ok());
  EXPECT_TRUE(platform::WriteFully(a, "new", 3).ok());
  EXPECT_TRUE(platform::CloseFile(a).ok());
  EXPECT_TRUE(platform::CloseFile(b).ok());

  EXPECT_STRNE(first, second);
  for (const char* created : {first, second}) {
    platform::PathParts parts;
    platform::SplitPath(created, &parts);
    EXPECT_EQ(folder.path().string() + "\\GAME\\", std::string(parts.drive) + parts.dir);
    EXPECT_NE(0, _stricmp(parts.ext, ".MAP")) << created;
    EXPECT_FALSE(IsReadOnly(created)) << created;
  }
  EXPECT_EQ(BytesOf("new"), ReadBytes(first));
  EXPECT_EQ(BytesOf("old"), ReadBytes(map));
}

TEST(FileServices, ReadAndWriteInBinaryMode) {
  ScratchFolder folder;
  const std::string bytes("line\nnext\r\nend\x1A tail", 20);
  char created[platform::kMaxPath];
  platform::FileHandle out = platform::kNoFile;
  ASSERT_TRUE(platform::CreateFileBeside(folder.Path("X.MAP").c_str(), created, &out).ok());
  ASSERT_TRUE(platform::WriteFully(out, bytes.data(), bytes.size()).ok());
  ASSERT_TRUE(platform::FlushFile(out).ok());
  ASSERT_TRUE(platform::CloseFile(out).ok());

  platform::FileHandle in = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading(created, &in).ok());
  std::int64_t length = 0;
  ASSERT_TRUE(platform::FileLength(in, &length).ok());
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), length);
  std::string read(bytes.size(), '\0');
  EXPECT_TRUE(platform::ReadFully(in, &read[0], read.size()).ok());
  EXPECT_EQ(bytes, read);
  char more;
  EXPECT_FALSE(platform::ReadFully(in, &more, 1).ok());  // the file has ended
  EXPECT_TRUE(platform::CloseFile(in).ok());
  platform::FileHandle missing = platform::kNoFile;
  EXPECT_FALSE(platform::OpenForReading(folder.Path("NOSUCH.MAP").c_str(), &missing).ok());
  EXPECT_EQ(platform::kNoFile, missing);
}

// Each failure carries the system's own code for it, for the report to name.
TEST(FileServices, FailuresCarryTheLastErrorCode) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  folder.Put("LEVEL1.MA3", BytesOf("earlier"));
  platform::FileHandle file = platform::kNoFile;
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND),
            platform::OpenForReading(folder.Path("NOSUCH.MAP").c_str(), &file).systemCode());
  char created[platform::kMaxPath];
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND),
            platform::CreateFileBeside(folder.Path("NOSUCH\\X.MAP").c_str(), created, &file)
                .systemCode());
  const platform::Status taken = platform::HardLink(folder.Path("LEVEL1.MAP").c_str(),
                                                    folder.Path("LEVEL1.MA3").c_str());
  EXPECT_EQ(platform::Status::Kind::kExists, taken.kind());
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS), taken.systemCode());
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND),
            platform::RemoveFile(folder.Path("NOSUCH.MAP").c_str()).systemCode());
}

// The screen file lives in the temporary folder, which TMP names.
TEST(MapScreen, SharesOneScreenFileInTheTemporaryFolder) {
  ScratchFolder folder;
  char before[MAX_PATH];
  const DWORD hadTmp = GetEnvironmentVariableA("TMP", before, MAX_PATH);
  ASSERT_TRUE(SetEnvironmentVariableA("TMP", folder.path().string().c_str()));

  EXPECT_EQ(nullptr, platform::MapScreen(false));
  EXPECT_TRUE(folder.Files().empty());
  std::uint16_t* writer = platform::MapScreen(true);
  std::uint16_t* reader = platform::MapScreen(false);
  SetEnvironmentVariableA("TMP", hadTmp > 0 ? before : nullptr);

  ASSERT_NE(nullptr, writer);
  ASSERT_NE(nullptr, reader);
  writer[0] = 0x0741;
  writer[platform::kScreenColumns * platform::kScreenRows - 1] = 0x075A;
  EXPECT_EQ(0x0741, reader[0]);
  EXPECT_EQ(0x075A, reader[platform::kScreenColumns * platform::kScreenRows - 1]);
  EXPECT_EQ((std::vector<std::string>{"mapup4-mda"}), folder.Files());
  EXPECT_EQ(4000u, ReadBytes(folder.Path("mapup4-mda")).size());
  UnmapViewOfFile(writer);
  UnmapViewOfFile(reader);
}

}  // namespace
}  // namespace windows_test
