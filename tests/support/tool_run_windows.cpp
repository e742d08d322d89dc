#include "support/tool_run.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>

#include "support/scratch.h"

namespace support {

namespace {

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets environment variables for as long as it lives; started programs
// inherit them.
class EnvironmentScope {
 public:
  explicit EnvironmentScope(const Environment& entries) {
    for (const auto& [name, value] : entries) {
      names_.push_back(name);
      SetEnvironmentVariableA(name.c_str(), value.c_str());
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

// The program as an absolute Windows path: the build names it with the
// build system's own separators.
std::string FullPath(const std::string& program) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(program.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(full) : program;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const Environment& extra) {
  std::string commandLine = "\"" + FullPath(arguments.at(0)) + "\"";
  for (std::size_t i = 1; i < arguments.size(); ++i) commandLine += " " + arguments[i];

  // The output files lie beside the folder the program works in, not in it.
  const std::string outputPath = folder.string() + "-stdout.txt";
  const std::string errorPath = folder.string() + "-stderr.txt";
  const HANDLE output = InheritableFile(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE errors = InheritableFile(errorPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE input = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process = {};

  BOOL started;
  {
    const EnvironmentScope scope(extra);
    started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                             folder.string().c_str(), &startup, &process);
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
  run.output = ReadFile(outputPath);
  run.errors = ReadFile(errorPath);
  DeleteFileA(outputPath.c_str());
  DeleteFileA(errorPath.c_str());
  return run;
}

}  // namespace support
