// A map whose file has a further name (a hard link) gets a backup of its
// own: the other name keeps the old file, as with any program that saves a
// file in place, and changing it later does not change the backup.
#include <gtest/gtest.h>

#include <system_error>

#include "e2e/harness.h"
#include "generator.h"

namespace e2e {
namespace {

TEST(LinkedMap, GetsABackupThatIsNotTheOtherName) {
  ScratchFolder folder;
  const Bytes old = GenerateMap(41, SmallShape());
  folder.Put("H1.MAP", old);
  std::error_code failed;
  fs::create_hard_link(folder.Path("H1.MAP"), folder.Path("H2.MAP"), failed);
  if (failed) GTEST_SKIP() << "no hard links here: " << failed.message();

  const ToolRun run = RunMapup4(folder, "H1");
  EXPECT_EQ(0, run.exitCode) << Progress(run);
  ExpectFolderHolds(folder.path(),
                    {{"H1.MAP", ConvertInMemory(old)}, {"H1.MA3", old}, {"H2.MAP", old}});
  EXPECT_FALSE(fs::equivalent(folder.Path("H1.MA3"), folder.Path("H2.MAP")));
  EXPECT_EQ(fs::hard_link_count(folder.Path("H2.MAP")), 1u);
  EXPECT_EQ(fs::hard_link_count(folder.Path("H1.MA3")), 1u);

  const Bytes edited = GenerateMap(42, SmallShape());
  support::WriteBytes(folder.Path("H2.MAP"), edited);
  EXPECT_EQ(ReadBytes(folder.Path("H1.MA3")), old);
}

}  // namespace
}  // namespace e2e
