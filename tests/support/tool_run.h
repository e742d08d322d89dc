// Runs a program of the build (or of the system) as a child process and
// tells how it ended: to its end (RunTool), or started and left running
// while the test does something else (StartedTool). A child that is still
// running when its time is up is ended there, and the test fails naming it;
// with it every program that it started and left running (on POSIX systems
// its process group, on Windows its job), which could hold its output open.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct ToolRun {
  bool exited = false;     // ended by itself; else killed by `signal`
  int exitCode = -1;
  int signal = 0;
  std::string output;      // everything it wrote to standard output
  std::string errors;      // everything it wrote to standard error
  long peakKibibytes = 0;  // its peak resident memory, where the system tells
  bool outlived = false;   // still running at its limit, and ended by the harness
};

// How long a child may run, from its start to its end, unless a test says
// otherwise: far beyond what any child of the tests takes on a slow machine,
// and below the time CTest gives each test (tests/CMakeLists.txt), so that a
// child that hangs fails its test with its name rather than holding the test,
// and whatever it inherited, until CTest gives up.
constexpr std::chrono::milliseconds kChildLimit = std::chrono::seconds(45);

using Environment = std::vector<std::pair<std::string, std::string>>;

// Where the program's standard output goes.
enum class OutputTo {
  kCaptured,    // kept in ToolRun::output (a pipe; on Windows a file)
  kFile,        // the file ToolOptions::outputFile, made afresh
  kInherited,   // the test program's own, standard error too; nothing kept
#ifndef _WIN32
  kReaderGone,  // a pipe whose reading end is closed already
  // With standard error, a new terminal that passes the bytes on as they
  // are (no carriage return added); ToolRun::output is what it was given.
  kTerminal,
#endif
};

// How the program is started beyond its command line, its folder and what
// is added to its environment. Standard input is always the null device.
struct ToolOptions {
  std::vector<std::string> unset;  // taken out of the environment
  OutputTo output = OutputTo::kCaptured;
  std::filesystem::path outputFile;  // with OutputTo::kFile
  std::chrono::milliseconds limit = kChildLimit;
#ifndef _WIN32
  bool brokenPipeIgnored = false;  // SIGPIPE ignored, else as the system has it
#endif
};

// Runs `arguments` (the program first; on POSIX systems a name without a
// '/' is looked for in PATH) in `folder` with `extra` added to the
// environment. A Windows program splits its command line itself, so there
// the arguments after the program are joined by blanks as they are
// written: the caller quotes what needs it. All texts are UTF-8 (on Windows
// too, where they are handed on in UTF-16). On Windows the captured streams
// are the files FOLDER-stdout.txt and FOLDER-stderr.txt beside the folder
// while the program runs.
ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const Environment& extra = {},
                const ToolOptions& options = {});

// A program started as RunTool starts it and left to run. What it writes to
// captured standard output is read only by Wait(), so a program that writes
// more than a pipe holds waits until then. Wait() waits until the program's
// limit (ToolOptions::limit, counted from its start) at most: a program still
// running then is killed, the run says so (outlived), and the test fails
// with the program's command line. Ending the object ends the program
// (killed) when it has not ended yet.
class StartedTool {
 public:
  StartedTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
              const Environment& extra = {}, const ToolOptions& options = {});
  ~StartedTool();
  StartedTool(const StartedTool&) = delete;
  StartedTool& operator=(const StartedTool&) = delete;

  bool started() const { return started_; }
  // Whether it has ended, without waiting for it.
  bool HasEnded();
  // Waits for its end and tells how it ended; called once.
  ToolRun Wait();
#ifndef _WIN32
  // Sends it `signal`.
  void Signal(int signal) const;
#endif

 private:
  bool started_ = false;
  bool ended_ = false;
  ToolRun run_;
  std::string commandLine_;  // the program and its arguments, for the failure
  std::chrono::milliseconds limit_{};
  std::chrono::steady_clock::time_point deadline_;
  // Counts the limit from now, for the program `arguments` start.
  void StartClock(const std::vector<std::string>& arguments, std::chrono::milliseconds limit);
  // Milliseconds left until the limit, 0 once it has passed.
  int MillisecondsLeft() const;
  // Ends the program, which outlived its limit, and fails the test naming it
  // (ReportOutlived).
  void EndAtLimit();
  void ReportOutlived();
#ifdef _WIN32
  // Ends the program and all it started.
  void EndAll();
  void* process_ = nullptr;
  void* job_ = nullptr;  // the program and all it starts; ended when closed
  std::wstring outputPath_;  // of captured streams; empty when none
  std::wstring errorPath_;
#else
  int child_ = -1;
  int outputEnd_ = -1;  // the pipe's or the terminal's end that the test reads
  int errors_ = -1;     // the file that holds standard error
  int status_ = 0;
  void Reap(int options);
#endif
};

#ifndef _WIN32
// For a forked child that is to become the tool: standard input from the
// null device, standard output and error to `output` and `errors`.
void RedirectStandardStreams(int output, int errors);

// The rest of the child's start: into `folder`, `extra` added to the
// environment, then `arguments` (the program first) in its place; exit
// status 126 or 127 when that cannot be done.
[[noreturn]] void ExecInFolder(const std::vector<std::string>& arguments,
                               const std::filesystem::path& folder, const Environment& extra);
#endif

}  // namespace support
