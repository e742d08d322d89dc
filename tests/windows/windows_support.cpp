#include "windows/windows_support.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace windows_test {

namespace fs = std::filesystem;

namespace {

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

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

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string TextOf(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Sets environment variables for as long as it lives; started programs
// inherit them.
class EnvironmentScope {
 public:
  explicit EnvironmentScope(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      const std::size_t equals = entry.find('=');
      const std::string name = entry.substr(0, equals);
      names_.push_back(name);
      SetEnvironmentVariableA(name.c_str(), entry.c_str() + equals + 1);
    }
  }
  ~EnvironmentScope() {
    for (const std::string& name : names_) {
      SetEnvironmentVariableA(name.c_str(), nullptr);
    }
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace

ScratchFolder::ScratchFolder()
    : folder_("mapup4-win-"), path_(folder_.path().string()) {}

ScratchFolder::~ScratchFolder() = default;

std::string ScratchFolder::Path(const std::string& relative) const {
  return path_ + "\\" + Backslashed(relative);
}

void ScratchFolder::MakeFolder(const std::string& relative) const {
  ASSERT_TRUE(CreateDirectoryA(Path(relative).c_str(), nullptr)) << relative;
}

void ScratchFolder::Put(const std::string& relative, const Bytes& bytes) const {
  ASSERT_TRUE(support::WriteBytes(Path(relative), bytes)) << "cannot write " << relative;
}

std::vector<std::string> ScratchFolder::Files() const {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    if (entry.is_directory()) continue;
    files.push_back(fs::relative(entry.path(), path_).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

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

ProgramRun RunMapup4(const std::string& workingFolder,
                     const std::string& arguments, bool throughCmd,
                     const std::vector<std::string>& environment) {
  const std::string program = "\"" + Mapup4Path() + "\" " + arguments;
  // /s takes off exactly the outer quotes, whatever the line holds.
  std::string commandLine =
      throughCmd ? "\"" + CmdPath() + "\" /d /s /c \"" + program + "\""
                 : program;

  // The output files lie outside the folder the program works in.
  const std::string outputPath = workingFolder + "-stdout.txt";
  const std::string errorPath = workingFolder + "-stderr.txt";
  const HANDLE output =
      InheritableFile(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE errors = InheritableFile(errorPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE input = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process = {};

  ProgramRun run;
  BOOL started;
  {
    const EnvironmentScope scope(environment);
    started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                             0, nullptr, workingFolder.c_str(), &startup,
                             &process);
  }
  CloseHandle(output);
  CloseHandle(errors);
  CloseHandle(input);
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start " << commandLine;
  }
  run.output = TextOf(outputPath);
  run.errors = TextOf(errorPath);
  DeleteFileA(outputPath.c_str());
  DeleteFileA(errorPath.c_str());
  return run;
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
