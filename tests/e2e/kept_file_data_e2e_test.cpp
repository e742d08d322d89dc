// What a converted map and its backup keep of the old file beyond its bytes:
// its extended attributes and its ACL (a collaborator's access), and, for a
// copied backup, its holes. Linux only: the attributes and holes are the
// system's.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "e2e/harness.h"
#include "generator.h"

namespace e2e {
namespace {

// The value of the attribute `name` of `path`; "(none)" where it has none.
std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

// Gives `path` a user attribute; false where its file system keeps none.
bool SetUserAttribute(const std::string& path, const char* name, const std::string& value) {
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// A map with a further name, so that its backup is a copy, not a link.
class KeptData : public testing::Test {
 protected:
  void SetUp() override {
    folder_.Put("H1.MAP", old_);
    fs::create_hard_link(folder_.Path("H1.MAP"), folder_.Path("H2.MAP"));
  }

  void Convert() const {
    const ToolRun run = RunMapup4(folder_, "H1");
    ASSERT_EQ(run.exitCode, 0) << Progress(run);
    EXPECT_EQ(ReadBytes(folder_.Path("H1.MAP")), ConvertInMemory(old_));
  }

  ScratchFolder folder_;
  const Bytes old_ = GenerateMap(43, SmallShape());
};

TEST_F(KeptData, UserAttributesStayOnTheNewMapAndTheCopiedBackup) {
  if (!SetUserAttribute(folder_.Path("H1.MAP"), "user.level.author", "ada") ||
      !SetUserAttribute(folder_.Path("H1.MAP"), "user.level.empty", "")) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  Convert();
  for (const char* name : {"H1.MAP", "H1.MA3"}) {
    EXPECT_EQ(Attribute(folder_.Path(name), "user.level.author"), "ada") << name;
    EXPECT_EQ(Attribute(folder_.Path(name), "user.level.empty"), "") << name;
  }
}

// getfacl's entries of `path`, its header of comments left out; empty when
// it cannot run.
std::string Acl(const std::string& path) {
  const support::ToolRun run =
      support::RunTool({"getfacl", "--omit-header", "--numeric", path}, fs::path(path).parent_path());
  return run.exitCode == 0 ? run.output : "";
}

TEST_F(KeptData, AclThatGivesACollaboratorWriteAccessStays) {
  const std::string map = folder_.Path("H1.MAP");
  if (support::RunTool({"setfacl", "-m", "u:4321:rw,g:4322:r", map}, folder_.path()).exitCode != 0) {
    GTEST_SKIP() << "no ACLs here (or no setfacl)";
  }
  const std::string before = Acl(map);
  ASSERT_NE(before.find("user:4321:rw-"), std::string::npos) << before;
  struct stat old;
  ASSERT_EQ(stat(map.c_str(), &old), 0);
  Convert();
  EXPECT_EQ(Acl(map), before);
  EXPECT_EQ(Acl(folder_.Path("H1.MA3")), before);
  // The bits follow the ACL's mask as before, the owner's write bit kept.
  struct stat now;
  ASSERT_EQ(stat(map.c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777);
}

// Whether the file holds `start` followed by `zeros` zero bytes, and no more.
bool HoldsThenZeros(const std::string& path, const Bytes& start, off_t zeros) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  Bytes head(start.size());
  bool same = std::fread(head.data(), 1, head.size(), file) == head.size() && head == start;
  static char chunk[1 << 20];
  for (off_t left = zeros; same && left > 0;) {
    const auto part = static_cast<std::size_t>(std::min<off_t>(left, sizeof chunk));
    same = std::fread(chunk, 1, part, file) == part &&
           std::all_of(chunk, chunk + part, [](char c) { return c == 0; });
    left -= static_cast<off_t>(part);
  }
  same = same && std::fgetc(file) == EOF;
  std::fclose(file);
  return same;
}

// A hard-linked map followed by a large hole: the copied backup holds the
// same bytes and stays as sparse as the map, where the file system keeps
// holes at all.
TEST_F(KeptData, CopiedBackupKeepsTheHolesOfASparseMap) {
  constexpr off_t kHole = 256 << 20;
  const std::string map = folder_.Path("H1.MAP");
  ASSERT_EQ(truncate(map.c_str(), static_cast<off_t>(old_.size()) + kHole), 0);
  struct stat sparse;
  ASSERT_EQ(stat(map.c_str(), &sparse), 0);
  if (sparse.st_blocks * 512 >= kHole) GTEST_SKIP() << "this file system keeps no holes";
  const ToolRun run = RunMapup4(folder_, "H1");
  ASSERT_EQ(run.exitCode, 0) << Progress(run);
  struct stat backup;
  ASSERT_EQ(stat(folder_.Path("H1.MA3").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_size, sparse.st_size);
  EXPECT_LE(backup.st_blocks, sparse.st_blocks + 64) << "the hole was written out";
  EXPECT_TRUE(HoldsThenZeros(folder_.Path("H1.MA3"), old_, kHole)) << "the backup differs";
  EXPECT_TRUE(HoldsThenZeros(folder_.Path("H2.MAP"), old_, kHole)) << "the other name changed";
}

}  // namespace
}  // namespace e2e
#endif
