// The debug screen file as users meet it: the real tool, run with DEBUG set
// for the screen, on a screen file that another user planted or owns, that
// others may read, or that a full file system cannot hold. The tool writes
// only into a private file of the user's own; otherwise it says in one line
// that debug output is off, and its failure report still reaches standard
// output.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/in_process.h"
#include "support/reachable_copy.h"
#include "support/scratch.h"
#include "support/tool_run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = support::fs;
using support::ReadFile;
using support::ScratchFolder;
using support::ToolRun;
using support::WriteFile;

// A user with no account: only its number matters to the file system.
constexpr uid_t kOtherUser = 4321;
constexpr uid_t kSameUser = static_cast<uid_t>(-1);

const char kReport[] = "SHORT.MAP IOB (1): Read buffer overflow";

// Runs mapup4 in `folder` on a map too short to be one, so that the failure
// report is its only debug text. The screen file is looked for in
// `screenFolder`, or in /tmp when that is empty. `user`: run as that user
// (through setpriv, as a login of that user would, from a copy of the tool
// that user can reach) instead of the test's.
ToolRun RunShortMap(const ScratchFolder& folder, const std::string& screenFolder, uid_t user) {
  WriteFile(folder.path() / "SHORT.MAP", "VKR");
  std::vector<std::string> command = {MAPUP4_EXE, "SHORT"};
  if (user != kSameUser) {
    const std::string id = std::to_string(user);
    command = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
               support::CopyForOtherUsers(MAPUP4_EXE), "SHORT"};
  }
  support::Environment environment = {{"DEBUG", "MDA"}};
  support::ToolOptions options;
  if (screenFolder.empty()) {
    options.unset.push_back("XDG_RUNTIME_DIR");
  } else {
    environment.push_back({"XDG_RUNTIME_DIR", screenFolder});
  }
  return support::RunTool(command, folder.path(), environment, options);
}

std::string OffLine(const std::string& screen, const std::string& reason) {
  return "mapup4: debug screen off: " + screen + ": " + reason + "\n";
}

// The first row of the screen file as text, trailing blanks left out.
std::string FirstRow(const std::string& screen) {
  const std::string bytes = ReadFile(screen);
  std::string row;
  for (std::size_t at = 0; at + 1 < bytes.size() && at < 160; at += 2) row += bytes[at];
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

bool IsRoot() { return geteuid() == 0; }

// ---- Files that are not the user's private screen ----------------------------

struct Scene {
  const ScratchFolder& folder;
  std::string screen;  // where the tool looks for its screen file
  std::string notes;   // a file of the user's own that must stay as it is
};

struct RefusalCase {
  const char* name;
  bool needsRoot;  // to plant files of other users or run as one
  bool inTmp;      // the screen's name is /tmp/mapup4-mda-UID: no runtime folder
  uid_t user;      // who runs the tool
  void (*plant)(const Scene&);
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

void OwnBy(const std::string& path, uid_t user) {
  ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;
}

const RefusalCase kRefusalCases[] = {
    // Another user, knowing the name the victim's screen gets in /tmp, links it
    // to a file of the victim's own (root makes the link here; where
    // fs.protected_hardlinks is off, any user can).
    {"HardLinkInTmpToAFileOfTheUsersOwn", true, true, kOtherUser,
     [](const Scene& scene) {
       OwnBy(scene.notes, kOtherUser);
       fs::create_hard_link(scene.notes, scene.screen);
     },
     "has more than one hard link"},
    {"HardLinkToAFileOfTheUsersOwn", false, false, kSameUser,
     [](const Scene& scene) { fs::create_hard_link(scene.notes, scene.screen); },
     "has more than one hard link"},
    // The tool may open it (it runs as root) but must not use it.
    {"OpenableFileOfAnotherUser", true, false, kSameUser,
     [](const Scene& scene) {
       WriteFile(scene.screen, std::string(4000, 'o'));
       chmod(scene.screen.c_str(), 0666);
       OwnBy(scene.screen, kOtherUser);
     },
     "owned by another user"},
    // The tool cannot even open it.
    {"PrivateFileOfAnotherUser", true, false, kOtherUser,
     [](const Scene& scene) {
       WriteFile(scene.screen, std::string(4000, 'o'));
       chmod(scene.screen.c_str(), 0600);
     },
     "owned by another user"},
    {"SymbolicLinkToAFileOfTheUsersOwn", false, false, kSameUser,
     [](const Scene& scene) { fs::create_symlink(scene.notes, scene.screen); },
     "a symbolic link"},
    {"Folder", false, false, kSameUser,
     [](const Scene& scene) { fs::create_directory(scene.screen); },
     "not a regular file"},
};

class RefusedScreenTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedScreenTest, SaysDebugOutputIsOffAndStillReports) {
  const RefusalCase& refusal = GetParam();
  if (refusal.needsRoot && !IsRoot()) GTEST_SKIP() << "needs root to act for another user";
  ScratchFolder folder;
  // The other user must be able to read the folder it runs in.
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  const std::string runtime = refusal.inTmp ? "" : folder.path().string();
  const uid_t owner = refusal.user == kSameUser ? geteuid() : refusal.user;
  const Scene scene{folder,
                    refusal.inTmp ? "/tmp/mapup4-mda-" + std::to_string(owner)
                                  : folder / "mapup4-mda",
                    folder / "notes"};
  if (refusal.inTmp && fs::symlink_status(scene.screen).type() != fs::file_type::not_found) {
    GTEST_SKIP() << scene.screen << " exists already";
  }
  const std::string notes = "the user's own notes\n";
  WriteFile(scene.notes, notes);
  ASSERT_EQ(chmod(scene.notes.c_str(), 0600), 0);
  refusal.plant(scene);

  const ToolRun run = RunShortMap(folder, runtime, refusal.user);
  if (refusal.inTmp) fs::remove(scene.screen);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, std::string("Vakro Map 4 Converter\n") + kReport);
  EXPECT_EQ(run.errors, OffLine(scene.screen, refusal.reason));
  EXPECT_EQ(ReadFile(scene.notes), notes);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedScreenTest, testing::ValuesIn(kRefusalCases),
                         support::CaseName());

// ---- A file of the user's own that others may read ---------------------------

TEST(OpenScreenFileTest, IsMadePrivateAndUsed) {
  for (const mode_t mode : {0644, 0666, 0640, 0604, 0700, 04600}) {
    ScratchFolder folder;
    const std::string screen = folder / "mapup4-mda";
    WriteFile(screen, std::string(4000, 's'));
    ASSERT_EQ(chmod(screen.c_str(), mode), 0);
    const ToolRun run = RunShortMap(folder, folder.path().string(), kSameUser);
    EXPECT_EQ(run.exitCode, 1) << std::oct << mode;
    EXPECT_EQ(run.errors, "") << std::oct << mode;
    struct stat info;
    ASSERT_EQ(stat(screen.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << mode;
    EXPECT_EQ(FirstRow(screen), "IOB (1): Read buffer overflow") << std::oct << mode;
  }
}

// ---- A full file system ------------------------------------------------------

// A tmpfs of 64 KiB mounted in a scratch folder and filled up, so that no block
// is left for the screen.
class FullFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(mountPoint_);
    if (!IsRoot() ||
        mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root and mount permission)";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
  }

  void FillUp() {
    const int file = open((mountPoint_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    const std::string block(4096, 'f');
    while (write(file, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(file);
  }

  ScratchFolder folder_;
  const std::string mountPoint_ = folder_ / "full";
  bool mounted_ = false;
};

TEST_F(FullFileSystemTest, NewScreenIsRefusedWithoutASignal) {
  FillUp();
  const ToolRun run = RunShortMap(folder_, mountPoint_, kSameUser);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, std::string("Vakro Map 4 Converter\n") + kReport);
  EXPECT_EQ(run.errors, OffLine(mountPoint_ + "/mapup4-mda", "No space left on device"));
  // The screen that failed leaves nothing behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(mountPoint_ + "/mapup4-mda")));
}

// A screen file whose size was set without its blocks (as by ftruncate) has
// nothing behind its pages either.
TEST_F(FullFileSystemTest, SparseScreenIsRefusedWithoutASignal) {
  const std::string screen = mountPoint_ + "/mapup4-mda";
  const int file = open(screen.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(ftruncate(file, 4000), 0);
  close(file);
  FillUp();
  const ToolRun run = RunShortMap(folder_, mountPoint_, kSameUser);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, std::string("Vakro Map 4 Converter\n") + kReport);
  EXPECT_EQ(run.errors, OffLine(screen, "No space left on device"));
  // A screen file that was there before is kept, as it was.
  struct stat info;
  ASSERT_EQ(stat(screen.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 4000);
}

TEST_F(FullFileSystemTest, ScreenMadeBeforeItFilledUpKeepsWorking) {
  ASSERT_EQ(RunShortMap(folder_, mountPoint_, kSameUser).errors, "");
  FillUp();
  const ToolRun run = RunShortMap(folder_, mountPoint_, kSameUser);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(FirstRow(mountPoint_ + "/mapup4-mda"), "IOB (1): Read buffer overflow");
}

}  // namespace
#endif
