// The table of system calls: an entry that a test replaces takes the
// platform's calls in process, until the real call is put back.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows_calls.h"
#else
#include <cerrno>

#include "platform/posix_calls.h"
#endif

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_calls.h"
#include "support/scratch.h"

namespace {

namespace calls = platform::system_calls;

int replacedCalls = 0;

// The entry behind platform::DescribeFile, and a replacement that fails it
// with a code no real file gives here.
#ifdef _WIN32
const char* const kDescribeEntry = "GetFileInformationByHandle";
constexpr std::uint32_t kReplacedCode = ERROR_WRITE_PROTECT;

BOOL WINAPI FailingDescribe(HANDLE, LPBY_HANDLE_FILE_INFORMATION) {
  ++replacedCalls;
  SetLastError(ERROR_WRITE_PROTECT);
  return FALSE;
}
#else
const char* const kDescribeEntry = "fstat";
constexpr std::uint32_t kReplacedCode = EROFS;

int FailingDescribe(int, struct stat*) {
  ++replacedCalls;
  errno = EROFS;
  return -1;
}
#endif

class SystemCalls : public ::testing::Test {
 protected:
  void TearDown() override { calls::ResetAll(); }
};

TEST_F(SystemCalls, AReplacedEntryTakesThePlatformsCallsUntilReset) {
  const support::ScratchFolder folder;
  folder.Put("LEVEL1.MAP", support::Bytes(64, 'x'));
  platform::FileHandle file = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading(folder.Path("LEVEL1.MAP").c_str(), &file).ok());
  const calls::Call real = calls::Get(kDescribeEntry);
  ASSERT_NE(nullptr, real);

  replacedCalls = 0;
  ASSERT_TRUE(calls::Set(kDescribeEntry, reinterpret_cast<calls::Call>(&FailingDescribe)));
  EXPECT_EQ(reinterpret_cast<calls::Call>(&FailingDescribe), calls::Get(kDescribeEntry));
  platform::FileInfo info;
  const platform::Status replaced = platform::DescribeFile(file, &info);
  EXPECT_FALSE(replaced.ok());
  EXPECT_EQ(kReplacedCode, replaced.systemCode());
  EXPECT_EQ(1, replacedCalls);

  calls::ResetAll();
  EXPECT_EQ(real, calls::Get(kDescribeEntry));
  ASSERT_TRUE(platform::DescribeFile(file, &info).ok());
  EXPECT_EQ(64, info.size);
  EXPECT_EQ(1, replacedCalls);
  platform::CloseFile(file);
}

TEST_F(SystemCalls, NamesThatNoEntryHasAndEmptyCallsAreRefused) {
  EXPECT_EQ(nullptr, calls::Get("no_such_call"));
  EXPECT_FALSE(calls::Set("no_such_call", reinterpret_cast<calls::Call>(&FailingDescribe)));
  const calls::Call real = calls::Get(kDescribeEntry);
  EXPECT_FALSE(calls::Set(kDescribeEntry, nullptr));
  EXPECT_EQ(real, calls::Get(kDescribeEntry));
}

// Each entry has one name, by which it is found, and holds a call.
TEST_F(SystemCalls, EveryEntryIsFoundByItsOwnName) {
  const std::vector<std::string> names = calls::Names();
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), kDescribeEntry));
  std::set<std::string> seen;
  for (const std::string& name : names) {
    EXPECT_TRUE(seen.insert(name).second) << name << " named twice";
    EXPECT_NE(nullptr, calls::Get(name.c_str())) << name;
  }
}

}  // namespace
