// Runs a program of the build as a child process and tells how it ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ToolRun {
  bool exited = false;     // ended by itself; else killed by `signal`
  int exitCode = -1;
  int signal = 0;
  std::string output;      // everything it wrote to standard output
  long peakKibibytes = 0;  // its peak resident memory
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `arguments` (the program first) in `folder` with `extra` added to
// the environment; standard error is passed through.
ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::string& folder, const Environment& extra = {});
