/*
 * Helpers that let the Windows tests run the program directly or through cmd.exe, and create,
 * read, list and remove files below a scratch folder. The folder-based helpers share one route:
 * PathIn joins the UTF-8 name to the scratch folder in UTF-16, the "\\?\" prefix goes in front,
 * and a wide system call takes the result. AttributesOf, AddAttributes and IsReadOnly instead hand
 * their narrow path to the ANSI calls as it is.
 */
#include "windows/windows_support.h"

#include "windows/windows_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace windows_test {

namespace {

// The program under test, as an absolute path taken while the current folder
// is still the one the test run started in.
const std::string& Mapup4Path() {
  // Worked out once, on the first call, so a relative MAPUP4_EXE resolves against the folder
  // current at that moment.
  static const std::string path = [] {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(MAPUP4_EXE, MAX_PATH, full, nullptr);
    // The call returns 0 on failure and the size it needs when the buffer is too small; only a
    // length below MAX_PATH means `full` was filled.
    return length > 0 && length < MAX_PATH ? std::string(full)
                                           : std::string(MAPUP4_EXE);
  }();
  return path;
}

}  // namespace

std::string CmdPath() {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder, length) + "\\cmd.exe";
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

unsigned long AttributesOf(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

void AddAttributes(const std::string& path, unsigned long attributes) {
  const DWORD now = GetFileAttributesA(path.c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, now) << path;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own. A plain file reports 0x80; adding read-only
  // (0x01) gives 0x81, and the mask leaves 0x01.
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), (now | attributes) &
                                                   ~FILE_ATTRIBUTE_NORMAL))
      << path;
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // as read-only.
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
    // Only a CR directly before an LF goes: "a\r\r\nb" becomes "a\r\nb", and a CR at the very end
    // stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

std::wstring Wide(const std::string& utf8) {
  // The conversion call treats a size of 0 as an error, so empty text returns early.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // The first call only measures, the second fills. With an explicit size no terminator is
  // counted, so `units` is exactly the length of the result.
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], units);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &utf8[0], bytes, nullptr, nullptr);
  return utf8;
}

std::wstring SystemPath(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
  return L"\\\\?\\" + path;  // the scratch folders lie on a drive, not a share
}

std::wstring PathIn(const ScratchFolder& folder, const std::string& relative) {
  std::wstring path = folder.path().wstring();
  if (!relative.empty()) path += L"\\" + Wide(relative);
  // Behind "\\?\" the system no longer turns '/' into '\\', so it has to happen here.
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

void MakeFolderIn(const ScratchFolder& folder, const std::string& relative) {
  if (!CreateDirectoryW(SystemPath(PathIn(folder, relative)).c_str(), nullptr)) {
    throw std::runtime_error("cannot make " + relative);
  }
}

void PutIn(const ScratchFolder& folder, const std::string& relative, const Bytes& bytes) {
  const HANDLE file = CreateFileW(SystemPath(PathIn(folder, relative)).c_str(), GENERIC_WRITE,
                                  0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + relative);
  DWORD put = 0;
  const bool written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                                 nullptr) &&
                       put == bytes.size();
  // Closed before the result is checked, so that the throw below leaves no open handle.
  CloseHandle(file);
  if (!written) throw std::runtime_error("cannot write " + relative);
}

Bytes ReadIn(const ScratchFolder& folder, const std::string& relative) {
  const HANDLE file =
      CreateFileW(SystemPath(PathIn(folder, relative)).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Bytes bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char chunk[65536];
  DWORD got = 0;
  // A successful read of 0 bytes marks the end of the file.
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  CloseHandle(file);
  return bytes;
}

std::vector<std::string> FilesIn(const ScratchFolder& folder, const std::string& relative) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW(SystemPath(PathIn(folder, relative) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // This also drops "." and "..", which are listed as folders.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.push_back(Utf8(found.cFileName));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The order of a search depends on the file system; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Works depth first, since RemoveDirectoryW takes only an empty folder. `path` must already carry
// the "\\?\" prefix, which the recursion passes on to each inner path.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // These stand for the folder itself and its parent, not its contents. `continue` still runs
      // the loop condition, which moves to the next entry.
      if (name == L"." || name == L"..") continue;
      const std::wstring inner = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(inner);
      } else {
        // DeleteFileW refuses a read-only file, so its attributes are cleared first.
        SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(inner.c_str());
      }
    } while (FindNextFileW(search, &found));
    // An open search keeps the folder in use, so it ends before the folder is removed.
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTreeIn(const ScratchFolder& folder, const std::string& relative) {
  RemoveTree(L"\\\\?\\" + PathIn(folder, relative));
}

unsigned long AttributesIn(const ScratchFolder& folder, const std::string& relative) {
  return GetFileAttributesW(SystemPath(PathIn(folder, relative)).c_str());
}

}  // namespace windows_test
