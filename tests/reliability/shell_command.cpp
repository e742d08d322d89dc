#include "reliability/shell_command.h"

#include <filesystem>

bool Shell(const std::string& command, std::chrono::milliseconds limit) {
  support::ToolOptions options;
  options.limit = limit;
  // The command's own output goes nowhere, so that a program it leaves
  // running (a file system's daemon) holds no pipe of the test's.
  const support::ToolRun run = support::RunTool({"/bin/sh", "-c", command + " >/dev/null 2>&1"},
                                                std::filesystem::current_path(), {}, options);
  return run.exited && run.exitCode == 0;
}
