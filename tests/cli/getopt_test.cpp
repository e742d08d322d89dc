/*
 * Drives GetOptions over small command lines and compares, call by call, the result code and the
 * text left in OptArgument. A table row becomes a writable argv with a program name in front and a
 * null at the end. The scanner keeps its place between calls, so ResetOptionScanner has to come
 * before the first one. The table test also swaps the global switches to "-/" and puts it back, so
 * that one table holds on every system; a separate test covers the default set.
 */
#include "getopt/getopt.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "getopt/getopt_testing.h"
#include "support/case_name.h"

namespace {

// What one call reported: the result and the text in OptArgument.
struct Step {
  int result;
  const char* argument;  // nullptr: OptArgument must be null
};

// Compares texts by content, because the expected ones are literals and the reported ones lie
// elsewhere in memory. A null matches only another null, so an empty text and no text stay
// distinct.
bool operator==(const Step& a, const Step& b) {
  if (a.result != b.result) return false;
  if (a.argument == nullptr || b.argument == nullptr) return a.argument == b.argument;
  return std::string(a.argument) == b.argument;
}

void PrintTo(const Step& step, std::ostream* out) {
  *out << "{" << step.result << ", "
       << (step.argument ? "\"" + std::string(step.argument) + "\"" : "null") << "}";
}

struct ScanCase {
  const char* name;
  std::vector<std::string> arguments;
  // A ':' after a letter means that it takes an argument: the rest of its group or, if nothing is
  // left there, the next argument.
  const char* optionS;
  std::vector<Step> steps;  // then OPT_EOF for good
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class GetOptionsTest : public testing::TestWithParam<ScanCase> {};

TEST_P(GetOptionsTest, ReportsEachStepThenStaysAtTheEnd) {
  const ScanCase& scan = GetParam();
  std::vector<std::string> texts = scan.arguments;
  texts.insert(texts.begin(), "prog");
  std::vector<char*> argv;
  // These pointers lead into texts, which must not grow or move from here on. For an empty
  // argument &text[0] is its terminating zero, hence a valid empty C string.
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());

  ResetOptionScanner();
  // Nothing between here and the restore returns early: the checks are EXPECTs, so a failing row
  // does not leave its switch set to later tests.
  const char* const systemSwitches = switches;
  switches = "-/";  // the scanner's full set, whatever the system's default
  std::vector<Step> got;
  for (std::size_t i = 0; i < scan.steps.size(); ++i) {
    const int result = GetOptions(argc, argv.data(), scan.optionS);
    got.push_back({result, OptArgument});
  }
  EXPECT_EQ(got, scan.steps);
  // Nothing resets the scanner: the end stays the end.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(GetOptions(argc, argv.data(), scan.optionS), OPT_EOF);
    EXPECT_EQ(OptArgument, nullptr);
  }
  switches = systemSwitches;
}

TEST(GetOptionsDefaults, SlashOpensASwitchGroupOnlyWherePathsCannotBeginWithIt) {
  std::string program = "prog", slash = "/?", path = "/maps/LEVEL1";
  char* argv[] = {&program[0], &slash[0], &path[0], nullptr};
  ResetOptionScanner();
#ifdef _WIN32
  // With no letters allowed, '?' is rejected and the whole group is reported.
  EXPECT_EQ(GetOptions(3, argv, ""), OPT_INVALID);
  EXPECT_STREQ(OptArgument, "/?");
#else
  EXPECT_EQ(GetOptions(3, argv, ""), OPT_FULL);
  EXPECT_STREQ(OptArgument, "/?");
  EXPECT_EQ(GetOptions(3, argv, ""), OPT_FULL);
  EXPECT_STREQ(OptArgument, "/maps/LEVEL1");
#endif
}

// An OPT_EOF inside the steps is not final: after a lone "-" the next call goes on with LEVEL1. A
// rejected letter does not drop its group either: "-a/b" gives 'a', then OPT_INVALID for '/', then
// 'b' with "x".
const ScanCase kScanCases[] = {
    {"NoArguments", {}, "", {}},
    {"PlainArguments", {"LEVEL1", "*.MAP"}, "", {{OPT_FULL, "LEVEL1"}, {OPT_FULL, "*.MAP"}}},
    {"EmptyArgumentIsPlain", {""}, "", {{OPT_FULL, ""}}},
    {"LoneDashEndsTheScan", {"-", "LEVEL1"}, "", {{OPT_EOF, nullptr}, {OPT_FULL, "LEVEL1"}}},
    {"LoneSlashEndsTheScan", {"A", "/", "B"}, "",
     {{OPT_FULL, "A"}, {OPT_EOF, nullptr}, {OPT_FULL, "B"}}},
    {"EmptyLettersRejectEveryGroup", {"-x", "/?", "--"}, "",
     {{OPT_INVALID, "-x"}, {OPT_EOF, nullptr}, {OPT_INVALID, "/?"}, {OPT_EOF, nullptr},
      {OPT_INVALID, "--"}}},
    {"SeparateLetters", {"-a", "-b", "x"}, "ab:", {{'a', "-a"}, {'b', "x"}}},
    {"GroupedLetters", {"-ab", "x"}, "ab:", {{'a', "-ab"}, {'b', "x"}}},
    {"ArgumentInTheSameGroup", {"-bx"}, "ab:", {{'b', "x"}}},
    {"SwitchCharacterInsideAGroupIsALetter", {"-a/b", "x"}, "ab:",
     {{'a', "-a/b"}, {OPT_INVALID, "-a/b"}, {'b', "x"}}},
    {"LetterNeedingArgumentEndsTheLastGroup", {"-ab"}, "ab:",
     {{'a', "-ab"}, {OPT_INVALID, "-ab"}}},
    {"OptionArgumentMayLookLikeASwitch", {"-b", "-a"}, "ab:", {{'b', "-a"}}},
    {"MissingOptionArgument", {"-b"}, "ab:", {{OPT_INVALID, "-b"}}},
    {"ColonIsNeverALetter", {"-:"}, "a:", {{OPT_INVALID, "-:"}}},
    {"PlainArgumentBetweenGroupsKeepsItsPlace", {"-a", "FILE", "/a"}, "ab:",
     {{'a', "-a"}, {OPT_FULL, "FILE"}, {'a', "/a"}}},
    {"FirstOccurrenceDecides", {"-aa"}, "ab:a:", {{'a', "-aa"}, {'a', "-aa"}}},
    {"HighLettersAreUnsigned", {"-\xe9"}, "\xe9", {{0xe9, "-\xe9"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, GetOptionsTest, testing::ValuesIn(kScanCases),
                         support::CaseName());

}  // namespace
