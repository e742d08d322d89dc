// Runs a program of the build as a child process and tells how it ended.
#pragma once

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
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `arguments` (the program first) in `folder` with `extra` added to
// the environment and nothing on standard input. A Windows program splits
// its command line itself, so there the arguments after the program are
// joined by blanks as they are written: the caller quotes what needs it.
// All texts are UTF-8 (on Windows too, where they are handed on in UTF-16).
ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const Environment& extra = {});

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
