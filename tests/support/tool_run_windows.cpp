#include "support/tool_run.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>

#include "support/scratch.h"

namespace support {

namespace {

// Texts are UTF-8 here, as in the program; the system takes UTF-16.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], units);
  return wide;
}

HANDLE InheritableFile(const std::wstring& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets environment variables for as long as it lives; started programs
// inherit them.
class EnvironmentScope {
 public:
  explicit EnvironmentScope(const Environment& entries) {
    for (const auto& [name, value] : entries) {
      names_.push_back(Wide(name));
      SetEnvironmentVariableW(names_.back().c_str(), Wide(value).c_str());
    }
  }
  ~EnvironmentScope() {
    for (const std::wstring& name : names_) {
      SetEnvironmentVariableW(name.c_str(), nullptr);
    }
  }

 private:
  std::vector<std::wstring> names_;
};

// The program as an absolute Windows path: the build names it with the
// build system's own separators.
std::wstring FullPath(const std::string& program) {
  wchar_t full[MAX_PATH];
  const std::wstring wide = Wide(program);
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(full) : wide;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const Environment& extra) {
  // The arguments are UTF-8, as the program gets them.
  std::wstring commandLine = L"\"" + FullPath(arguments.at(0)) + L"\"";
  for (std::size_t i = 1; i < arguments.size(); ++i) commandLine += L" " + Wide(arguments[i]);

  // The output files lie beside the folder the program works in, not in it.
  const std::wstring outputPath = folder.wstring() + L"-stdout.txt";
  const std::wstring errorPath = folder.wstring() + L"-stderr.txt";
  const HANDLE output = InheritableFile(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE errors = InheritableFile(errorPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process = {};

  BOOL started;
  {
    const EnvironmentScope scope(extra);
    started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                             folder.wstring().c_str(), &startup, &process);
  }
  CloseHandle(output);
  CloseHandle(errors);
  CloseHandle(input);

  ToolRun run;
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exited = true;
    run.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  run.output = ReadFile(fs::path(outputPath));
  run.errors = ReadFile(fs::path(errorPath));
  DeleteFileW(outputPath.c_str());
  DeleteFileW(errorPath.c_str());
  return run;
}

}  // namespace support
