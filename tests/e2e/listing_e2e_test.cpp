// Folders the tool may search but not read, and folders it may not read at
// all, as another user meets them: the tool runs as an unprivileged user
// (setpriv), which needs root.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "generator.h"
#include "support/reachable_copy.h"
#include "support/tool_run.h"

namespace e2e {
namespace {

constexpr char kSetpriv[] = "/usr/bin/setpriv";

class OtherUserTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
    if (!fs::exists(kSetpriv)) GTEST_SKIP() << "needs setpriv to run the tool as another user";
    // The scratch folder is its owner's alone; the other user must enter it.
    fs::permissions(folder_.path(), fs::perms(0755));
    folder_.MakeFolder("maps");
    folder_.Put("maps/LEVEL1.MAP", old_);
    folder_.Put("maps/NEW.MAP", converted_);
  }

  // Runs mapup4 in the scratch folder as user and group 4321, from a copy
  // that user can reach.
  support::ToolRun RunAsOtherUser(const std::vector<std::string>& arguments) const {
    const std::string tool = support::CopyForOtherUsers(MAPUP4_EXE);
    EXPECT_NE(tool, "") << "no copy of the tool for another user";
    std::vector<std::string> command = {kSetpriv, "--reuid=4321", "--regid=4321",
                                        "--clear-groups", tool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return support::RunTool(command, folder_.path());
  }

  void ExpectMapsUntouched() const {
    ExpectFolderHolds(folder_.path() / "maps", {{"LEVEL1.MAP", old_}, {"NEW.MAP", converted_}});
  }

  ScratchFolder folder_;
  const Bytes old_ = GenerateMap(31, SmallShape());
  const Bytes converted_ = ConvertInMemory(GenerateMap(32, SmallShape()));
};

struct OtherUserCase {
  const char* name;
  fs::perms folder;  // the permissions of maps, which root owns
  std::vector<std::string> arguments;
  int status;
  std::string output;  // after the banner
  std::string errors;
};

void PrintTo(const OtherUserCase& c, std::ostream* out) { *out << c.name; }

class OtherUserRun : public OtherUserTest, public testing::WithParamInterface<OtherUserCase> {};

TEST_P(OtherUserRun, FindsNamedMapsAndStopsWhereAFolderCannotBeRead) {
  const OtherUserCase& c = GetParam();
  fs::permissions(folder_.path() / "maps", c.folder);
  const support::ToolRun run = RunAsOtherUser(c.arguments);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitCode, c.status);
  EXPECT_EQ(run.output, "Vakro Map 4 Converter\n" + c.output);
  EXPECT_EQ(run.errors, c.errors);
  ExpectMapsUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OtherUserRun,
    testing::Values(
        // Search permission alone: a name is found by its name.
        OtherUserCase{"SearchOnlyFolderFindsTheNameTyped",
                      fs::perms(0711),
                      {"maps/NEW", "maps/LEVEL1"},
                      1,
                      "maps/NEW.MAP not expected format, skipping\n"
                      "maps/LEVEL1.MAP => maps/LEVEL1.MAP DB (0): Error opening MAP file",
                      "mapup4: maps: Permission denied\n"},
        // Another letter case must be looked for in the listing.
        OtherUserCase{"SearchOnlyFolderCannotBeListed",
                      fs::perms(0711),
                      {"maps/NEW", "maps/level1"},
                      1,
                      "DB (20): Error reading folder",
                      "mapup4: maps: Permission denied\n"},
        OtherUserCase{"UnreadableFolderIsNotNotFound",
                      fs::perms(0700),
                      {"absent", "maps/*", "maps/NEW"},
                      1,
                      "absent not found\nDB (20): Error reading folder",
                      "mapup4: maps: Permission denied\n"}),
    [](const testing::TestParamInfo<OtherUserCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
#endif
