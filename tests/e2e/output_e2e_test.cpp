// Standard output that cannot be written: a full device, a stream closed
// before the start, a pipe without a reader. The run must not pass for a
// good one whose log was lost.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "generator.h"
#include "replace/batch.h"
#include "support/tool_run.h"

namespace e2e {
namespace {

class OutputTest : public testing::Test {
 protected:
  OutputTest() {
    folder_.Put("A.MAP", a_);
    folder_.Put("B.MAP", b_);
  }
  void ExpectUntouched() const { ExpectFolderHolds(folder_.path(), {{"A.MAP", a_}, {"B.MAP", b_}}); }

  ScratchFolder folder_;
  const Bytes a_ = GenerateMap(41, SmallShape());
  const Bytes b_ = GenerateMap(42, SmallShape());
};

struct RedirectionCase {
  const char* name;
  const char* redirection;  // for the shell that starts the tool
  std::string errors;
};

void PrintTo(const RedirectionCase& c, std::ostream* out) { *out << c.name; }

class RedirectedOutput : public OutputTest, public testing::WithParamInterface<RedirectionCase> {};

// The banner cannot be written either, so nothing is touched.
TEST_P(RedirectedOutput, FailsBeforeAnyMapIsTouched) {
  const RedirectionCase& c = GetParam();
  const support::ToolRun run = support::RunTool(
      {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirection, MAPUP4_EXE, "*"},
      folder_.path());
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, c.errors);
  ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedirectedOutput,
    testing::Values(
        RedirectionCase{"FullDevice", ">/dev/full",
                        "mapup4: standard output: No space left on device\n"},
        // The number of a closed standard output is never lent to a file.
        RedirectionCase{"ClosedOutput", ">&-", "mapup4: standard output: Bad file descriptor\n"},
        RedirectionCase{"ClosedOutputAndInput", ">&- <&-",
                        "mapup4: standard output: Bad file descriptor\n"}),
    [](const testing::TestParamInfo<RedirectionCase>& info) { return std::string(info.param.name); });

// Closed standard input and error take nothing from the run.
TEST_F(OutputTest, ClosedInputAndErrorChangeNothing) {
  const support::ToolRun run = support::RunTool(
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" <&- 2>&-", MAPUP4_EXE, "*"}, folder_.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "Vakro Map 4 Converter\nA.MAP => A.MAP OK.\nB.MAP => B.MAP OK.\n");
  ExpectFolderHolds(folder_.path(), {{"A.MAP", ConvertInMemory(a_)},
                                     {"A.MA3", a_},
                                     {"B.MAP", ConvertInMemory(b_)},
                                     {"B.MA3", b_}});
}

// A failure's reason line on standard error starts a line of its own
// wherever the report before it, which ends without a line feed, shares its
// lines: the same file, the same pipe.
struct SharedLinesCase {
  const char* name;
  const char* redirection;  // for the shell that starts the tool
  bool intoLog;             // the shell sends what it shares to the file "log"
  std::string output;       // in the log, or on standard output
  std::string errors;       // on standard error, when apart
};

void PrintTo(const SharedLinesCase& c, std::ostream* out) { *out << c.name; }

class SharedLines : public OutputTest, public testing::WithParamInterface<SharedLinesCase> {};

TEST_P(SharedLines, ReasonStartsItsOwnLine) {
  const SharedLinesCase& c = GetParam();
  folder_.Put("A.MA3", Bytes{'x'});
  const support::ToolRun run = support::RunTool(
      {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirection, MAPUP4_EXE, "*"},
      folder_.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(c.intoLog ? support::ReadFile(folder_.path() / "log") : run.output, c.output);
  EXPECT_EQ(run.errors, c.errors);
}

const std::string kReport =
    "Vakro Map 4 Converter\nA.MAP => A.MAP DB (2): backup file already exists";
const std::string kReason = std::string("mapup4: A.MA3: ") + std::strerror(EEXIST) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Table, SharedLines,
    testing::Values(SharedLinesCase{"SameFile", ">log 2>&1", true, kReport + "\n" + kReason, ""},
                    SharedLinesCase{"SameFileOpenedTwice", ">log 2>>log", true,
                                    kReport + "\n" + kReason, ""},
                    SharedLinesCase{"SamePipe", "2>&1", false, kReport + "\n" + kReason, ""},
                    SharedLinesCase{"Apart", ">log", true, kReport, kReason}),
    [](const testing::TestParamInfo<SharedLinesCase>& info) { return std::string(info.param.name); });

std::string NameOf(int i, const char* ext) {
  char name[16];
  std::snprintf(name, sizeof name, "L%03d.%s", i, ext);
  return name;
}

// A log that fills its file system halfway: the run stops after the map
// whose line did not fit, and every later map is left as it was.
TEST(FullLog, StopsTheRunAfterTheMapWhoseLineItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs for the log";
  ScratchFolder logs;
  const std::string mountPoint = logs / "full";
  fs::create_directory(mountPoint);
  if (support::RunTool({"mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", mountPoint}, logs.path())
          .exitCode != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  ScratchFolder folder;
  const int count = 300;  // some 25 bytes a line: the log fills at about 160
  std::vector<Bytes> maps;
  for (int i = 0; i < count; ++i) {
    maps.push_back(GenerateMap(static_cast<std::uint32_t>(i), SmallShape()));
    folder.Put(NameOf(i, "MAP"), maps.back());
  }
  const std::string log = mountPoint + "/log";
  support::ToolOptions intoLog;
  intoLog.output = support::OutputTo::kFile;
  intoLog.outputFile = log;
  const support::ToolRun run = support::RunTool({MAPUP4_EXE, "*"}, folder.path(), {}, intoLog);
  const std::string logged = support::ReadFile(log);
  EXPECT_EQ(support::RunTool({"umount", mountPoint}, logs.path()).exitCode, 0);

  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 1);
  const std::string full = "mapup4: standard output: No space left on device\n";
  ASSERT_EQ(run.errors.substr(0, full.size()), full);
  int converted = 0;
  while (converted < count && fs::exists(folder.Path(NameOf(converted, "MA3")))) ++converted;
  ASSERT_GT(converted, 1);
  ASSERT_LT(converted, count);
  // Every line but that of the map whose line filled the log is whole in
  // it; the maps converted with it in its group, whose lines could not
  // follow, are named on standard error, one line each.
  int lines = 0;
  for (std::size_t at = 0; (at = logged.find("OK.\n", at)) != std::string::npos; at += 4) ++lines;
  std::string named;
  for (int i = lines + 1; i < converted; ++i) {
    named += "mapup4: " + NameOf(i, "MAP") + ": converted, but its line could not be written\n";
  }
  EXPECT_EQ(run.errors.substr(full.size()), named);
  EXPECT_LE(converted - lines - 1, static_cast<int>(Batch::kMaxMaps));
  for (int i = converted; i < count; ++i) {
    ASSERT_EQ(ReadBytes(folder.Path(NameOf(i, "MAP"))), maps[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(folder.Files().size(), static_cast<std::size_t>(count + converted));
}

// Runs mapup4 in `folder` with its standard output a pipe whose reader has
// gone already, SIGPIPE ignored or left as it is.
support::ToolRun RunIntoClosedPipe(const fs::path& folder, bool ignoreSigpipe) {
  support::ToolOptions closedPipe;
  closedPipe.output = support::OutputTo::kReaderGone;
  closedPipe.brokenPipeIgnored = ignoreSigpipe;
  return support::RunTool({MAPUP4_EXE, "*"}, folder, {}, closedPipe);
}

TEST_F(OutputTest, PipeWithoutReaderEndsTheRunAsTheSystemDoes) {
  const support::ToolRun ignored = RunIntoClosedPipe(folder_.path(), true);
  ASSERT_TRUE(ignored.exited);
  EXPECT_EQ(ignored.exitCode, 1);
  EXPECT_EQ(ignored.errors, "mapup4: standard output: Broken pipe\n");
  ExpectUntouched();

  const support::ToolRun killed = RunIntoClosedPipe(folder_.path(), false);
  ASSERT_FALSE(killed.exited);
  EXPECT_EQ(killed.signal, SIGPIPE);
  ExpectUntouched();
}

}  // namespace
}  // namespace e2e
#endif
