// A map in a folder that other users may write to, converted while one of
// them swaps the map's name for something else: a symbolic link to the
// converting user's private file, or a FIFO. The tool is held at a chosen
// call, the other user changes the folder, and the tool goes on. Whatever
// the swap, the backup holds the map's own old bytes or does not exist, the
// swapped name is left alone, nothing of the private file leaks, and the
// tool never hangs. And a map converted by root, or by a member of its
// group, keeps its owner, group, bits and, in its backup, its times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "generator.h"
#include "reliability/pass_scene.h"
#include "reliability/paused_run.h"
#include "support/conversion.h"
#include "support/reachable_copy.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

// The users of the scene, by number alone: the tool needs no names for them.
constexpr uid_t kVictim = 61001;
constexpr uid_t kOther = 61002;
constexpr gid_t kShared = 61000;  // the group both belong to
const RunAs kAsVictim{kVictim, kVictim, {kShared}};
const RunAs kAsOther{kOther, kOther, {kShared}};

const Bytes kSecret = {'p', 'r', 'i', 'v', 'a', 't', 'e', ' ', 'k', 'e', 'y'};

// What the other user puts under the map's name, after moving the map away.
enum class Swap { kLinkToSecret, kFifo };

struct SwapCase {
  const char* label;
  std::string faults;  // where the tool is held, and what else goes wrong
  Swap swap;
  const char* report;
  const char* reason;  // what standard error says, after "mapup4: "
};

void PrintTo(const SwapCase& swap, std::ostream* out) { *out << swap.label; }

const char* const kChanged = "DB (4): map file changed during conversion";
const char* const kChangedReason =
    "LEVEL.MAP: the name no longer holds the map that was read\n";

const std::vector<SwapCase>& SwapCases() {
  static const std::vector<SwapCase> cases = {
      {"LinkBeforeTheBackupLink", "link:backup:stop-before", Swap::kLinkToSecret, kChanged,
       kChangedReason},
      // The road of a file system or a kernel that refuses the link (the
      // protected_hardlinks setting, FAT): a copy of the open map.
      {"LinkBeforeTheBackupCopy", "link:backup:stop-before,link:backup:fail:EPERM",
       Swap::kLinkToSecret, kChanged, kChangedReason},
      {"FifoBeforeTheLoad", "open:map:stop-before", Swap::kFifo,
       "MAP (0): unable to open MAP file", "LEVEL.MAP: not a regular file\n"},
      {"FifoBeforeTheBackupCopy", "link:backup:stop-before,link:backup:fail:EPERM", Swap::kFifo,
       kChanged, kChangedReason},
  };
  return cases;
}

// Root's scratch folder, which the two users may enter, holding the
// victim's private folder with the private file and the shared folder with
// the map.
class SharedFolder {
 public:
  SharedFolder() {
    fs::permissions(root_.path(), fs::perms(0755));
    root_.MakeFolder("private");
    root_.Put("private/SECRET", kSecret);
    root_.MakeFolder("shared");
    Own(root_ / "private", kVictim, kVictim, 0700);
    Own(root_ / "private/SECRET", kVictim, kVictim, 0600);
    Own(root_ / "shared", kVictim, kShared, 0770);
    oldBytes_ = GenerateMap(11, SmallShape());
    root_.Put("shared/LEVEL.MAP", oldBytes_);
    Own(map(), kVictim, kVictim, 0644);
  }

  static void Own(const std::string& path, uid_t user, gid_t group, mode_t bits) {
    ASSERT_EQ(chown(path.c_str(), user, group), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), bits), 0) << path;
  }

  std::string folder() const { return root_ / "shared"; }
  std::string map() const { return root_ / "shared/LEVEL.MAP"; }
  std::string secret() const { return root_ / "private/SECRET"; }
  const Bytes& oldBytes() const { return oldBytes_; }
  // The names in the shared folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  support::ScratchFolder root_;
  Bytes oldBytes_;
};

class SwapByAnotherUser : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapByAnotherUser, NeverBacksUpAnythingButTheMapAndNeverHangs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as two other users";
  const SwapCase& swap = GetParam();
  const SharedFolder scene;
  PausedRun run({support::CopyForOtherUsers(kFaultTool), "LEVEL"}, scene.folder(),
                FaultEnvironment(scene.folder(), swap.faults), &kAsVictim);
  ASSERT_TRUE(run.WaitUntilStopped(20)) << "the tool never reached " << swap.faults;

  const std::string folder = scene.folder();
  const std::string secret = scene.secret();
  const Swap kind = swap.swap;
  ASSERT_TRUE(RunAsUser(kAsOther, [&] {
    const std::string map = folder + "/LEVEL.MAP";
    if (rename(map.c_str(), (folder + "/LEVEL.OLD").c_str()) != 0) return false;
    return kind == Swap::kFifo ? mkfifo(map.c_str(), 0666) == 0
                               : symlink(secret.c_str(), map.c_str()) == 0;
  })) << "the other user could not swap the map";

  const ToolRun finished = run.Finish(20);
  ASSERT_TRUE(finished.exited) << "the tool hung (killed); output: " << finished.output;
  EXPECT_EQ(finished.exitCode, 1) << finished.output;
  EXPECT_NE(finished.output.find(swap.report), std::string::npos) << finished.output;

  // The private file is untouched, and nothing of it was copied anywhere;
  // the swapped name is left as the other user made it, the map they moved
  // away still holds the old bytes, and the tool left nothing behind but,
  // where it had made one, a backup of exactly the old bytes: the map's name
  // no longer held them, so removing it could have cost their last name.
  EXPECT_EQ(support::ReadBytes(secret), kSecret);
  std::vector<std::string> names = scene.Names();
  std::string errors = std::string("mapup4: ") + swap.reason;
  if (names.size() == 3 && names[0] == "LEVEL.MA3") {
    EXPECT_EQ(support::ReadBytes(folder + "/LEVEL.MA3"), scene.oldBytes());
    names.erase(names.begin());
    // Kept, and named as kept.
    errors += "mapup4: LEVEL.MA3: kept: it holds the map's old bytes, and the map's name "
              "another file now\n";
  }
  EXPECT_EQ(finished.errors, errors);
  EXPECT_EQ(names, (std::vector<std::string>{"LEVEL.MAP", "LEVEL.OLD"}));
  struct stat swapped;
  ASSERT_EQ(lstat(scene.map().c_str(), &swapped), 0);
  EXPECT_TRUE(kind == Swap::kFifo ? S_ISFIFO(swapped.st_mode) : S_ISLNK(swapped.st_mode));
  EXPECT_EQ(support::ReadBytes(folder + "/LEVEL.OLD"), scene.oldBytes());
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwapByAnotherUser, ::testing::ValuesIn(SwapCases()),
                         [](const ::testing::TestParamInfo<SwapCase>& info) {
                           return std::string(info.param.label);
                         });

// Who owns the map, who converts it, and what its new file and backup must
// then be.
struct OwnerCase {
  const char* label;
  const RunAs* as;  // nullptr: root
  uid_t owner;
  gid_t group;
  mode_t bits;
  bool secondName;  // the map's file has a further name: a copied backup
  uid_t newOwner;   // what the new map gets
  mode_t newBits;
};

void PrintTo(const OwnerCase& owner, std::ostream* out) { *out << owner.label; }

const std::vector<OwnerCase>& OwnerCases() {
  static const std::vector<OwnerCase> cases = {
      {"RootOnAUsersMap", nullptr, kVictim, kShared, 0640, false, kVictim, 0640},
      {"RootOnAUsersLinkedMap", nullptr, kVictim, kShared, 0640, true, kVictim, 0640},
      {"RootOnAReadOnlyMap", nullptr, kVictim, kShared, 0444, false, kVictim, 0644},
      // A user keeps a group of theirs that is not their own group.
      {"MemberOnTheirMap", &kAsVictim, kVictim, kShared, 0640, false, kVictim, 0640},
      {"MemberOnTheirLinkedMap", &kAsVictim, kVictim, kShared, 0640, true, kVictim, 0640},
      // Another member's map: a user cannot give the new file away, so it is
      // theirs, as from any program that saves it; the group stays.
      {"MemberOnAnothersMap", &kAsVictim, kOther, kShared, 0664, false, kVictim, 0664},
  };
  return cases;
}

class OwnerKept : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerKept, NewMapAndBackupKeepOwnerGroupBitsAndTimes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  const OwnerCase& owner = GetParam();
  const SharedFolder scene;
  SharedFolder::Own(scene.map(), owner.owner, owner.group, owner.bits);
  const struct timespec past[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, scene.map().c_str(), past, 0), 0);
  const std::string other = scene.folder() + "/OTHER.DAT";
  if (owner.secondName) {
    ASSERT_EQ(link(scene.map().c_str(), other.c_str()), 0);
  }

  PausedRun run({support::CopyForOtherUsers(MAPUP4_EXE), "LEVEL"}, scene.folder(), {}, owner.as);
  const ToolRun finished = run.Finish(20);
  ASSERT_TRUE(finished.exited);
  ASSERT_EQ(finished.exitCode, 0) << finished.output << finished.errors;

  struct stat map;
  struct stat backup;
  ASSERT_EQ(stat(scene.map().c_str(), &map), 0);
  ASSERT_EQ(stat((scene.folder() + "/LEVEL.MA3").c_str(), &backup), 0);
  EXPECT_EQ(support::ReadBytes(scene.map()), support::ConvertInMemory(scene.oldBytes()));
  EXPECT_EQ(support::ReadBytes(scene.folder() + "/LEVEL.MA3"), scene.oldBytes());
  EXPECT_EQ(map.st_uid, owner.newOwner);
  EXPECT_EQ(map.st_gid, owner.group);
  EXPECT_EQ(map.st_mode & 07777, owner.newBits);
  EXPECT_EQ(backup.st_uid, owner.owner);
  EXPECT_EQ(backup.st_gid, owner.group);
  EXPECT_EQ(backup.st_mode & 07777, owner.bits);
  EXPECT_EQ(backup.st_mtim.tv_sec, past[1].tv_sec);
  EXPECT_EQ(backup.st_mtim.tv_nsec, past[1].tv_nsec);
  if (owner.secondName) {
    // The further name keeps the old file, and the backup is not that file.
    struct stat kept;
    ASSERT_EQ(stat(other.c_str(), &kept), 0);
    EXPECT_NE(kept.st_ino, backup.st_ino);
    EXPECT_EQ(kept.st_nlink, 1u);
    EXPECT_EQ(backup.st_nlink, 1u);
    EXPECT_EQ(support::ReadBytes(other), scene.oldBytes());
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnerKept, ::testing::ValuesIn(OwnerCases()),
                         [](const ::testing::TestParamInfo<OwnerCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
