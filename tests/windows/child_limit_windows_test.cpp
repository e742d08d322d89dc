// The harness on Windows ends, with a child at its limit, every program that
// the child started: mapup4.exe run through cmd.exe must not outlive cmd.exe
// and hold the test's output, and so CTest's, open.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/scratch.h"
#include "support/tool_run.h"
#include "windows/windows_api.h"
#include "windows/windows_support.h"

#include <tlhelp32.h>

namespace windows_test {
namespace {

// Whether a program of the file name `exe` runs now.
bool Runs(const std::wstring& exe) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry)) {
    found = _wcsicmp(entry.szExeFile, exe.c_str()) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

// Waits up to `limit` for `exe` to run (`running`) or to be gone.
bool BecomesSo(const std::wstring& exe, bool running, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (Runs(exe) != running) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(ChildLimit, EndsWhatTheChildStartedWithIt) {
  const ScratchFolder folder;
  // A copy under a name of its own, so that no other test's child is taken
  // for it.
  const std::wstring exe = L"stray-under-cmd.exe";
  support::fs::copy_file(NEVER_ENDS_EXE, folder.path() / exe);
  support::ToolOptions options;
  options.limit = std::chrono::seconds(10);
  support::StartedTool cmd({CmdPath(), "/d /c \"" + (folder.path() / exe).string() + "\""},
                           folder.path(), {}, options);
  ASSERT_TRUE(cmd.started());
  ASSERT_TRUE(BecomesSo(exe, true, std::chrono::seconds(10))) << "cmd.exe never started it";
  EXPECT_NONFATAL_FAILURE(cmd.Wait(), "and ended: " + CmdPath());
  EXPECT_TRUE(BecomesSo(exe, false, std::chrono::seconds(5))) << "it outlived cmd.exe";
}

}  // namespace
}  // namespace windows_test
