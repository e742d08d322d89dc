/*
 * Checks how a path is split into drive, folder, name and extension, joined again from those
 * parts, and given another extension in place. Two tables of cases drive the split and the
 * extension change, one parameterised test body for each, while the single tests below them cover
 * the added dot and the length limit. The splitting cases are also joined again, so a new row
 * there tests both directions at once. Rows whose result depends on the system's separator and
 * drive rules stand in a list of their own, chosen at compile time.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "mapup4/change_extension.h"
#include "platform/platform.h"
#include "support/case_name.h"

namespace {

// The four parts put end to end must give `path` again, because the test joins them and compares.
struct SplitCase {
  const char* name;  // of the case
  const char* path;
  const char* drive;
  // Keeps its closing separator: "maps/" and not "maps".
  const char* dir;
  const char* base;
  // Keeps its dot, so that "x." (extension ".") and "x" (extension "") remain different paths.
  const char* ext;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of SplitCase;
// without it a failure would show the case as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitPathTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, TakesThePathApartAndJoinsItAgain) {
  const SplitCase& expected = GetParam();
  platform::PathParts parts;
  platform::SplitPath(expected.path, &parts);
  EXPECT_STREQ(parts.drive, expected.drive);
  EXPECT_STREQ(parts.dir, expected.dir);
  EXPECT_STREQ(parts.name, expected.base);
  EXPECT_STREQ(parts.ext, expected.ext);

  // Left unset on purpose of the ASSERT below: a failed join ends the test before the buffer is
  // read.
  char joined[platform::kMaxPath];
  ASSERT_TRUE(platform::JoinPath(joined, parts.drive, parts.dir, parts.name, parts.ext));
  EXPECT_STREQ(joined, expected.path);
}

// These rows hold on every system: where a backslash occurs, as in "a/b.d\c/name", a later '/'
// ends the folder anyway.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitPathTest,
    testing::Values(
        SplitCase{"Empty", "", "", "", "", ""},
        SplitCase{"NameAlone", "LEVEL1", "", "", "LEVEL1", ""},
        SplitCase{"NameAndExtension", "LEVEL1.MA3", "", "", "LEVEL1", ".MA3"},
        SplitCase{"LastDotStartsTheExtension", "my.level.map", "", "", "my.level", ".map"},
        SplitCase{"DotInAFolderIsNoExtension", "a/b.d\\c/name", "", "a/b.d\\c/", "name", ""},
        SplitCase{"FolderAlone", "maps/", "", "maps/", "", ""},
        SplitCase{"BareDot", "/abs/x.", "", "/abs/", "x", "."},
        SplitCase{"HiddenNameIsAnExtension", "../up/.hidden", "", "../up/", "", ".hidden"}),
    support::CaseName());

// Windows: drives, and '\\' separates as '/' does. POSIX systems: neither;
// a colon and a backslash are characters of a name.
INSTANTIATE_TEST_SUITE_P(
    SystemRules, SplitPathTest,
#ifdef _WIN32
    testing::Values(
        SplitCase{"BackslashSeparates", "MAPS\\*.*", "", "MAPS\\", "*", ".*"},
        SplitCase{"DriveAndFolders", "C:\\GAME\\LEVEL?", "C:", "\\GAME\\", "LEVEL?", ""},
        SplitCase{"DriveWithoutFolder", "C:LEVEL1.MAP", "C:", "", "LEVEL1", ".MAP"},
        SplitCase{"LowerCaseDrive", "a:level", "a:", "", "level", ""})
#else
    testing::Values(
        SplitCase{"BackslashIsACharacter", "MAPS\\*.*", "", "", "MAPS\\*", ".*"},
        SplitCase{"ColonAndBackslashesAreCharacters", "C:\\GAME\\LEVEL?", "", "",
                  "C:\\GAME\\LEVEL?", ""},
        SplitCase{"ColonIsNoDrive", "C:LEVEL1.MAP", "", "", "C:LEVEL1", ".MAP"},
        SplitCase{"LowerCaseColonIsNoDrive", "a:level", "", "", "a:level", ""},
        SplitCase{"BackslashInANameAfterAFolder", "maps/odd\\name.MAP", "", "maps/", "odd\\name",
                  ".MAP"},
        SplitCase{"DotBeforeABackslashStartsTheExtension", "x.d\\level", "", "", "x", ".d\\level"})
#endif
    ,
    support::CaseName());

// The dot is added only where it is missing and the extension is not empty: "MAP" becomes ".MAP",
// while "maps/" with no name or extension gains nothing.
TEST(JoinPathTest, AddsTheDotOfABareExtension) {
  char joined[platform::kMaxPath];
  ASSERT_TRUE(platform::JoinPath(joined, "C:", "\\GAME\\", "LEVEL1", "MAP"));
  EXPECT_STREQ(joined, "C:\\GAME\\LEVEL1.MAP");
  ASSERT_TRUE(platform::JoinPath(joined, "", "maps/", "", ""));
  EXPECT_STREQ(joined, "maps/");
}

TEST(JoinPathTest, LeavesTheOutputAloneWhenTheResultDoesNotFit) {
  // With ".MAP" the name makes kMaxPath - 1 characters, which just leaves room for the terminating
  // null; the two of "d/" push it over.
  const std::string name(platform::kMaxPath - 5, 'n');
  char joined[platform::kMaxPath] = "before";
  EXPECT_FALSE(platform::JoinPath(joined, "", "d/", name.c_str(), ".MAP"));
  EXPECT_STREQ(joined, "before");
  EXPECT_TRUE(platform::JoinPath(joined, "", "", name.c_str(), ".MAP"));
  EXPECT_EQ(std::string(joined), name + ".MAP");
}

struct ExtensionCase {
  const char* name;  // of the case
  const char* path;
  // May come with or without its dot; the result has one either way.
  const char* newExt;
  const char* result;
};

void PrintTo(const ExtensionCase& c, std::ostream* out) { *out << c.name; }

class ChangeExtensionTest : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ChangeExtensionTest, RewritesThePathInPlace) {
  const ExtensionCase& expected = GetParam();
  char path[platform::kMaxPath];
  // The change is made in the buffer itself, so the literal is copied into one of full size, with
  // room for a longer extension.
  std::snprintf(path, sizeof path, "%s", expected.path);
  ASSERT_TRUE(ChangeExtension(path, expected.newExt));
  EXPECT_STREQ(path, expected.result);
}

// No row has its last dot before a backslash, the one place where the systems would differ, so the
// whole table holds on each of them.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeExtensionTest,
    testing::Values(
        ExtensionCase{"Added", "LEVEL1", ".MAP", "LEVEL1.MAP"},
        ExtensionCase{"Replaced", "LEVEL1.MA3", ".MAP", "LEVEL1.MAP"},
        ExtensionCase{"AddedToAStar", "*", ".MAP", "*.MAP"},
        ExtensionCase{"WildExtensionReplaced", "MAPS\\*.*", ".MAP", "MAPS\\*.MAP"},
        ExtensionCase{"AddedAfterDriveAndFolders", "C:\\GAME\\LEVEL?", ".MAP",
                      "C:\\GAME\\LEVEL?.MAP"},
        ExtensionCase{"WithoutItsDot", "LEVEL1.MAP", "MA3", "LEVEL1.MA3"},
        ExtensionCase{"DotInAFolderIsKept", "dir.v2/level", "MAP", "dir.v2/level.MAP"},
        ExtensionCase{"OnlyTheLastDotsPart", "my.level.map", ".MA3", "my.level.MA3"},
        ExtensionCase{"AddedAfterAColon", "a:level", ".MAP", "a:level.MAP"},
        ExtensionCase{"ReplacedAfterABackslash", "maps/odd\\name.MAP", "MA3",
                      "maps/odd\\name.MA3"}),
    support::CaseName());

#ifndef _WIN32
// A backslash is a character of a POSIX name, so the last dot before it
// starts the extension; typed text has none left by then.
TEST(PosixChangeExtensionTest, BackslashIsPartOfTheName) {
  char path[platform::kMaxPath] = "dir.v2\\level";
  ASSERT_TRUE(ChangeExtension(path, ".MAP"));
  EXPECT_STREQ(path, "dir.MAP");
}
#endif

TEST(ChangeExtensionLimitTest, RefusesAResultThatDoesNotFit) {
  std::string longest(platform::kMaxPath - 5, 'n');
  char path[platform::kMaxPath];
  std::snprintf(path, sizeof path, "%s.x", longest.c_str());
  EXPECT_TRUE(ChangeExtension(path, ".MAP"));  // 4 characters more still fit
  EXPECT_EQ(std::string(path), longest + ".MAP");

  // Now kMaxPath - 4 characters: ".MAP" would make kMaxPath and leave no room for the null, so the
  // call must fail and keep the path as it was.
  longest += 'n';
  std::snprintf(path, sizeof path, "%s", longest.c_str());
  EXPECT_FALSE(ChangeExtension(path, ".MAP"));
  EXPECT_EQ(std::string(path), longest);
}

}  // namespace
