#include "error/error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "error/failures.h"

#include "support/case_name.h"
#include "support/in_process.h"
#include "support/scratch.h"

namespace {

using support::ScopedEnvironment;
using support::ScratchFolder;

// Every handler installed here is taken out again, so each test starts with
// the default one.
class ErrorHandlerTest : public testing::Test {
 protected:
  ~ErrorHandlerTest() override { errSetHandler(DefaultHandler); }
};

struct Seen {
  std::string subSystem;
  int code;
  std::string description;
  int severity;
  int flags;
  ErrorResult nested;  // what a failure raised inside the handler gave
};

std::vector<Seen> seen;

ErrorResult RetryingHandler(const Error& error) {
  seen.push_back({error.subSystem, error.code, error.description, error.severity,
                  error.flags, ER_RETRY});
  seen.back().nested = ThrowError("IOB", 3, "Write buffer overflow", ES_ERROR);
  return ER_RETRY;
}

ErrorResult IgnoringHandler(const Error&) { return ER_IGNORE; }

TEST_F(ErrorHandlerTest, SetterReturnsTheHandlerInForce) {
  EXPECT_EQ(errSetHandler(RetryingHandler), DefaultHandler);
  EXPECT_EQ(errSetHandler(IgnoringHandler), RetryingHandler);
  EXPECT_EQ(errSetHandler(nullptr), IgnoringHandler);  // a null one changes nothing
  EXPECT_EQ(errSetHandler(DefaultHandler), IgnoringHandler);
}

TEST_F(ErrorHandlerTest, ReturningHandlerGetsTheRecordAndGivesItsVerdict) {
  seen.clear();
  errSetHandler(RetryingHandler);
  EXPECT_EQ(ThrowError("MAP", 0, "unable to open MAP file", ES_ERROR), ER_RETRY);
  // The guard is lifted once the handler has returned: the next failure is
  // reported again.
  EXPECT_EQ(ThrowError("DB", -16, "Error reading map file", ES_WARNING), ER_RETRY);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].subSystem, "MAP");
  EXPECT_EQ(seen[0].code, 0);
  EXPECT_EQ(seen[0].description, "unable to open MAP file");
  EXPECT_EQ(seen[0].severity, ES_ERROR);
  EXPECT_EQ(seen[0].flags, EF_NONE);
  EXPECT_EQ(seen[1].subSystem, "DB");
  EXPECT_EQ(seen[1].code, -16);
  EXPECT_EQ(seen[1].severity, ES_WARNING);
  // Raised inside the handler: no handler entered, nothing recorded.
  EXPECT_EQ(seen[0].nested, ER_IGNORE);
  EXPECT_EQ(seen[1].nested, ER_IGNORE);
}

TEST_F(ErrorHandlerTest, VerdictIsPassedBackUnchanged) {
  errSetHandler(IgnoringHandler);
  EXPECT_EQ(ThrowError("IOB", 1, "Read buffer overflow", ES_ERROR), ER_IGNORE);
}

// Raised from the table: its tag, number and text, as errors.
TEST_F(ErrorHandlerTest, TableEntriesAreRaisedAsTheyAreDefined) {
  seen.clear();
  errSetHandler(RetryingHandler);
  Raise(failures::kBackupExists);
  Raise(Fault(failures::kReadOverflow, 9));

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].subSystem, "DB");
  EXPECT_EQ(seen[0].code, 2);
  EXPECT_EQ(seen[0].description, "backup file already exists");
  EXPECT_EQ(seen[0].severity, ES_ERROR);
  EXPECT_EQ(seen[1].subSystem, "IOB");
  EXPECT_EQ(seen[1].code, 9);
  EXPECT_EQ(seen[1].description, "Read buffer overflow");
  EXPECT_EQ(seen[1].severity, ES_ERROR);
}

// The reports as the README's table shows them, "TAG (NUMBER): TEXT", in
// its order: the first cell of each row after the table's head, without its
// backticks.
std::vector<std::string> ReportsInReadme() {
  std::ifstream readme(MAPUP4_README);
  std::vector<std::string> reports;
  std::string line;
  while (std::getline(readme, line) && line != "| report | meaning |") {
  }
  std::getline(readme, line);  // the line under the head
  while (std::getline(readme, line) && line.compare(0, 3, "| `") == 0) {
    const std::size_t end = line.find("` |", 3);
    reports.push_back(line.substr(3, end == std::string::npos ? end : end - 3));
  }
  return reports;
}

TEST(FailureTableTest, ReadmeListsEveryFailureInTheTablesOrder) {
  std::vector<std::string> reports;
  for (const Failure* failure : kEveryFailure) {
    const std::string code =
        failure->code == kByElement ? "N" : std::to_string(failure->code);
    reports.push_back(std::string(failure->subSystem) + " (" + code +
                      "): " + failure->description);
  }
  EXPECT_EQ(ReportsInReadme(), reports);
}

// The default handler ends the program: each case runs in a child process.
struct ReportCase {
  const char* name;
  const char* debug;  // the value of DEBUG, nullptr for unset
  const char* consoleText;
  const char* screenText;  // nullptr: no screen is made
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class DefaultHandlerTest : public testing::TestWithParam<ReportCase> {};

TEST_P(DefaultHandlerTest, ReportsOnceAndEndsWithStatusOne) {
  const ReportCase& report = GetParam();
  ScratchFolder folder;
  const std::string stdoutPath = folder / "stdout";
  support::ScreenInFolder screen(folder.path());
  ScopedEnvironment debug("DEBUG", report.debug);
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        std::printf("LEVEL1.MAP ");
        ThrowError("MAP", 0, "unable to open MAP file", ES_ERROR);
        std::printf("never reached");
        std::exit(0);
      },
      testing::ExitedWithCode(1), support::Exactly(report.consoleText));
  EXPECT_EQ(support::ReadFile(stdoutPath), "LEVEL1.MAP MAP (0): unable to open MAP file");

  const std::string screenPath = folder / "mapup4-mda";
  if (report.screenText == nullptr) {
    EXPECT_FALSE(support::fs::exists(screenPath));
    return;
  }
  // The first row of cells: each character followed by its attribute.
  const std::string cells = support::ReadFile(screenPath).substr(0, 160);
  std::string expected;
  for (std::size_t i = 0; i < 80; ++i) {
    expected += i < std::strlen(report.screenText) ? report.screenText[i] : ' ';
    expected += '\x07';
  }
  EXPECT_EQ(cells, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultHandlerTest,
    testing::Values(
        ReportCase{"DebugUnset", nullptr, "", nullptr},
        ReportCase{"DebugConsole", "CONSOLE", "MAP (0): unable to open MAP file\n", nullptr},
        ReportCase{"DebugConsoleAnyCase", "cOnSoLe", "MAP (0): unable to open MAP file\n", nullptr},
        ReportCase{"DebugScreen", "MDA", "", "MAP (0): unable to open MAP file"}),
    support::CaseName());

TEST(DefaultHandlerFormatTest, TextsWithPercentSignsAreNotFormats) {
  ScratchFolder folder;
  const std::string stdoutPath = folder / "stdout";
  ScopedEnvironment debug("DEBUG", nullptr);
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        ThrowError("I%sB", -7, "100% %d full", ES_ERROR);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(support::ReadFile(stdoutPath), "I%sB (-7): 100% %d full");
}

}  // namespace
