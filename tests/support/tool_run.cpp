/*
 * The system-independent part of running a tool: the constructors start the clock here, and Wait()
 * bounds its waiting by it and reports a child that outlived it.
 */
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace support {

void StartedTool::StartClock(const std::vector<std::string>& arguments,
                             std::chrono::milliseconds limit) {
  for (const std::string& argument : arguments) {
    if (!commandLine_.empty()) commandLine_ += ' ';
    commandLine_ += argument;
  }
  limit_ = limit;
  deadline_ = std::chrono::steady_clock::now() + limit;
}

int StartedTool::MillisecondsLeft() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline_ - std::chrono::steady_clock::now())
                        .count();
  // At 250 ms past the deadline this gives 0, not -250: poll() would take a negative timeout as
  // waiting without end.
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const Environment& extra,
                const ToolOptions& options) {
  StartedTool tool(arguments, folder, extra, options);
  return tool.Wait();
}

void StartedTool::ReportOutlived() {
  run_.outlived = true;
  // Not fatal, so Wait() still goes on to collect the output and errors.
  ADD_FAILURE() << "still running after " << limit_.count()
                << " ms, or its output still held open, and ended: " << commandLine_;
}

}  // namespace support
