// The debug channel's screen file on Windows: one file in the user's own
// temporary folder, shared by the program that writes it and the one that
// shows it.
#include <gtest/gtest.h>

#include "windows/windows_api.h"

#include <cstdint>
#include <string>
#include <vector>

#include "debug4g/screen_file.h"
#include "support/mapped_screen.h"
#include "windows/windows_support.h"

namespace windows_test {
namespace {

// The screen file lives in the temporary folder, which TMP names.
TEST(MapScreen, SharesOneScreenFileInTheTemporaryFolder) {
  ScratchFolder folder;
  char before[MAX_PATH];
  const DWORD hadTmp = GetEnvironmentVariableA("TMP", before, MAX_PATH);
  ASSERT_TRUE(SetEnvironmentVariableA("TMP", folder.path().string().c_str()));

  EXPECT_EQ(nullptr, support::MappedScreen(false));
  EXPECT_TRUE(folder.Files().empty());
  std::uint16_t* writer = support::MappedScreen(true);
  std::uint16_t* reader = support::MappedScreen(false);
  SetEnvironmentVariableA("TMP", hadTmp > 0 ? before : nullptr);

  ASSERT_NE(nullptr, writer);
  ASSERT_NE(nullptr, reader);
  writer[0] = 0x0741;
  writer[support::kScreenCells - 1] = 0x075A;
  EXPECT_EQ(0x0741, reader[0]);
  EXPECT_EQ(0x075A, reader[support::kScreenCells - 1]);
  EXPECT_EQ((std::vector<std::string>{"mapup4-mda"}), folder.Files());
  EXPECT_EQ(4000u, ReadBytes(folder.Path("mapup4-mda")).size());
  UnmapViewOfFile(writer);
  UnmapViewOfFile(reader);
}

}  // namespace
}  // namespace windows_test
