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
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // The first call only counts units; with an explicit length no terminator is included. The two
  // UTF-8 bytes of é give one unit.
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

// Sets environment variables (and takes others out) for as long as it
// lives; started programs inherit them. What it took out comes back.
class EnvironmentScope {
 public:
  EnvironmentScope(const Environment& entries, const std::vector<std::wstring>& unset) {
    for (const auto& [name, value] : entries) {
      names_.push_back(Wide(name));
      SetEnvironmentVariableW(names_.back().c_str(), Wide(value).c_str());
    }
    for (const std::wstring& name : unset) {
      wchar_t value[32767];
      const DWORD length = GetEnvironmentVariableW(name.c_str(), value, 32767);
      // A length of 0 comes back for a name that is not set, which leaves nothing to take out or
      // restore.
      if (length == 0 || length >= 32767) continue;
      taken_.emplace_back(name, std::wstring(value, length));
      SetEnvironmentVariableW(name.c_str(), nullptr);
    }
  }
  ~EnvironmentScope() {
    for (const std::wstring& name : names_) {
      SetEnvironmentVariableW(name.c_str(), nullptr);
    }
    for (const auto& [name, value] : taken_) SetEnvironmentVariableW(name.c_str(), value.c_str());
  }

 private:
  std::vector<std::wstring> names_;
  std::vector<std::pair<std::wstring, std::wstring>> taken_;
};

// How long a program that has been terminated may take to go.
constexpr DWORD kEndingMilliseconds = 10000;

// The program as an absolute Windows path: the build names it with the
// build system's own separators.
std::wstring FullPath(const std::string& program) {
  wchar_t full[MAX_PATH];
  const std::wstring wide = Wide(program);
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  // When the buffer is too small the call returns the size needed instead of a path, so the name
  // is then used as given.
  return length > 0 && length < MAX_PATH ? std::wstring(full) : wide;
}

}  // namespace

StartedTool::StartedTool(const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder, const Environment& extra,
                         const ToolOptions& options) {
  StartClock(arguments, options.limit);
  // The arguments are UTF-8, as the program gets them.
  std::wstring commandLine = L"\"" + FullPath(arguments.at(0)) + L"\"";
  for (std::size_t i = 1; i < arguments.size(); ++i) commandLine += L" " + Wide(arguments[i]);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE output = INVALID_HANDLE_VALUE;
  HANDLE errors = INVALID_HANDLE_VALUE;
  HANDLE input = INVALID_HANDLE_VALUE;
  const bool redirected = options.output != OutputTo::kInherited;
  if (redirected) {
    // The captured streams lie beside the folder the program works in, not
    // in it.
    errorPath_ = folder.wstring() + L"-stderr.txt";
    if (options.output == OutputTo::kCaptured) outputPath_ = folder.wstring() + L"-stdout.txt";
    const std::wstring outputFile =
        options.output == OutputTo::kFile ? options.outputFile.wstring() : outputPath_;
    output = InheritableFile(outputFile, GENERIC_WRITE, CREATE_ALWAYS);
    errors = InheritableFile(errorPath_, GENERIC_WRITE, CREATE_ALWAYS);
    input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
  }
  // A job for the program and whatever it starts (mapup4.exe through
  // cmd.exe), all ended with the job: at the limit, or when the job is
  // closed with the object. Where the system gives none, the program alone.
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_ != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  PROCESS_INFORMATION process = {};
  std::vector<std::wstring> unset;
  for (const std::string& name : options.unset) unset.push_back(Wide(name));
  {
    const EnvironmentScope scope(extra, unset);
    // Wine, under load, now and then fails to start a program at all; one
    // that never started did nothing, and is started again, a few times.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
      if (attempt > 0) Sleep(200);
      // Held until it is in the job, so that nothing it starts escapes it.
      started_ = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, redirected,
                                CREATE_SUSPENDED, nullptr, folder.wstring().c_str(), &startup,
                                &process) != 0;
    }
  }
  for (const HANDLE handle : {output, errors, input}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (started_) {
    if (job_ != nullptr) AssignProcessToJobObject(job_, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    process_ = process.hProcess;
  }
}

StartedTool::~StartedTool() {
  if (started_ && !ended_) EndAll();
  if (process_ != nullptr) CloseHandle(process_);
  if (job_ != nullptr) CloseHandle(job_);
  if (!outputPath_.empty()) DeleteFileW(outputPath_.c_str());
  if (!errorPath_.empty()) DeleteFileW(errorPath_.c_str());
}

bool StartedTool::HasEnded() {
  if (started_ && !ended_) ended_ = WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
  return ended_;
}

void StartedTool::EndAll() {
  if (job_ != nullptr) TerminateJobObject(job_, 1);
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, kEndingMilliseconds);
}

void StartedTool::EndAtLimit() {
  EndAll();
  ended_ = true;
  run_.exited = false;
  ReportOutlived();
}

ToolRun StartedTool::Wait() {
  if (started_) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(MillisecondsLeft())) != WAIT_OBJECT_0) {
      EndAtLimit();
    } else {
      ended_ = true;
      DWORD code = 0;
      GetExitCodeProcess(process_, &code);
      run_.exited = true;
      run_.exitCode = static_cast<int>(code);
    }
  }
  if (!outputPath_.empty()) run_.output = ReadFile(fs::path(outputPath_));
  if (!errorPath_.empty()) run_.errors = ReadFile(fs::path(errorPath_));
  return run_;
}

}  // namespace support
