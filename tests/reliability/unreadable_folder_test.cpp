// A folder that its owner may search and write but not read (mode 0300):
// its maps convert, the folder's entries forced to disk through the file
// system that holds it (it cannot be opened to be flushed alone), and a
// flush that fails there names what it flushed. The tool runs as the
// folder's owner, an ordinary user (root reads every folder), which needs
// root to arrange.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "generator.h"
#include "reliability/pass_scene.h"
#include "support/conversion.h"
#include "support/reachable_copy.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kUser = 4321;

// The step `step` fails with the system's `error`.
std::string Fail(const std::string& step, int error) {
  return step + ":fail:" + std::to_string(error);
}

struct UnreadableCase {
  const char* name;
  bool secondName;      // the map has a further name: the backup is a copy
  std::string faults;   // for the fault library, as in the fault table
  const char* report;   // nullptr for a clean conversion
  std::string reason;   // the reason lines on standard error
  bool converted;       // the new bytes under the map's name
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableFolder : public testing::TestWithParam<UnreadableCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as the folder's owner";
    fs::permissions(root_.path(), fs::perms(0755));  // the user must enter it
    root_.MakeFolder("maps");
    root_.Put("maps/LEVEL1.MAP", old_);
    if (GetParam().secondName) {
      fs::create_hard_link(root_ / "maps/LEVEL1.MAP", root_ / "maps/OTHER.MAP");
    }
    for (const char* name : {"maps", "maps/LEVEL1.MAP"}) {
      ASSERT_EQ(chown(root_.Path(name).c_str(), kUser, kUser), 0) << std::strerror(errno);
    }
    ASSERT_EQ(chmod((root_ / "maps").c_str(), 0300), 0);
  }

  void TearDown() override { chmod((root_ / "maps").c_str(), 0700); }

  support::ToolRun RunAsOwner(const std::string& faults) const {
    const std::string tool = support::CopyForOtherUsers(kFaultTool);
    EXPECT_NE(tool, "") << "no copy of the tool for another user";
    const std::string user = std::to_string(kUser);
    return support::RunTool({"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups",
                             tool, "maps/LEVEL1"},
                            root_.path(), FaultEnvironment(root_ / "maps", faults));
  }

  support::ScratchFolder root_;
  const support::Bytes old_ = GenerateMap(51, SmallShape());
};

TEST_P(UnreadableFolder, ConvertsAndNamesTheFolderWhoseFlushFailed) {
  const UnreadableCase& c = GetParam();
  const support::ToolRun run = RunAsOwner(c.faults);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  chmod((root_ / "maps").c_str(), 0700);
  if (c.report == nullptr) {
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("maps/LEVEL1.MAP => maps/LEVEL1.MAP OK.\n"), std::string::npos)
        << run.output;
  } else {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
  }
  EXPECT_EQ(run.errors, c.reason);
  EXPECT_EQ(support::ReadBytes(root_ / "maps/LEVEL1.MAP"),
            c.converted ? support::ConvertInMemory(old_) : old_);
  EXPECT_EQ(support::ReadBytes(root_ / "maps/LEVEL1.MA3"),
            c.converted ? old_ : support::Bytes());
  std::size_t names = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "maps")) names += !entry.is_directory();
  EXPECT_EQ(names, (c.converted ? 2u : 1u) + (c.secondName ? 1u : 0u)) << "a file left behind";
}

const std::string kInputOutput = std::string(": ") + std::strerror(EIO) + "\n";

// The flushes, in order: the new file; the old one before it is linked (or
// the copy); the folder once the backup is there and after the final move,
// each through the file system that holds an open file (the old one, then
// the new one); the new file again.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableFolder,
    testing::Values(
        UnreadableCase{"Converts", false, "", nullptr, "", true},
        UnreadableCase{"ConvertsWithACopiedBackup", true, "", nullptr, "", true},
        UnreadableCase{"BackupFlushNamesTheFolder", false, Fail("flush-volume:map", EIO),
                       "DB (3): unable to make backup file",
                       "mapup4: maps" + kInputOutput, false},
        UnreadableCase{"FinalFlushNamesTheFolder", false, Fail("flush-volume:temporary", EIO),
                       "DB (1): Error write MAP file",
                       "mapup4: maps" + kInputOutput, true},
        UnreadableCase{"NewFileFlushNamesTheMap", false, Fail("flush:temporary:after-exchange-map", EIO),
                       "DB (1): Error write MAP file",
                       "mapup4: maps/LEVEL1.MAP" + kInputOutput, true}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

}  // namespace
