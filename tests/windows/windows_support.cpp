#include "windows/windows_support.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>


namespace windows_test {

namespace {

// The program under test, as an absolute path taken while the current folder
// is still the one the test run started in.
const std::string& Mapup4Path() {
  static const std::string path = [] {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(MAPUP4_EXE, MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::string(full)
                                           : std::string(MAPUP4_EXE);
  }();
  return path;
}

std::string CmdPath() {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder, length) + "\\cmd.exe";
}

}  // namespace

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

unsigned long AttributesOf(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

void AddAttributes(const std::string& path, unsigned long attributes) {
  const DWORD now = GetFileAttributesA(path.c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, now) << path;
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), (now | attributes) &
                                                   ~FILE_ATTRIBUTE_NORMAL))
      << path;
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

ToolRun RunMapup4(const support::fs::path& workingFolder, const std::string& arguments,
                  bool throughCmd, const support::Environment& environment) {
  // /s takes off exactly the outer quotes, whatever the line holds.
  const std::vector<std::string> command =
      throughCmd ? std::vector<std::string>{CmdPath(), "/d /s /c \"\"" + Mapup4Path() +
                                                           "\" " + arguments + "\""}
                 : std::vector<std::string>{Mapup4Path(), arguments};
  return support::RunTool(command, workingFolder, environment);
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

}  // namespace windows_test
