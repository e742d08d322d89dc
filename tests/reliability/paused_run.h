// The built tool run as a child that a test can hold at a chosen call (the
// fault library's stop-before and stop-after actions), change the folder
// under, and let go on; optionally as another user. Linux only. Each wait
// has a limit: a child still running past it fails the test, named by its
// command line, and is killed once it is no longer needed (at once by
// Finish()).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/tool_run.h"

// Who a child runs as: a user and group number, and the further groups.
struct RunAs {
  uid_t user = 0;
  gid_t group = 0;
  std::vector<gid_t> groups;
};

class PausedRun {
 public:
  // Starts `arguments` (the program first) in `folder` with `extra` in the
  // environment, as `as` when given, else as the test itself.
  PausedRun(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
            const support::Environment& extra, const RunAs* as = nullptr);
  ~PausedRun();
  PausedRun(const PausedRun&) = delete;
  PausedRun& operator=(const PausedRun&) = delete;

  // True once the child has stopped itself; false when it ended instead or
  // did not stop within `seconds` (which fails the test).
  bool WaitUntilStopped(int seconds);
  // True once the child has ended, or has written `text` to standard error
  // (a run that says it waits for another), within `seconds` (else false,
  // and the test fails).
  bool WaitUntilEndedOrSays(const std::string& text, int seconds);
  // Lets a stopped child go on and waits for its end, at most `seconds`:
  // a child that has not ended by then is killed (`exited` false, SIGKILL)
  // and the test fails.
  support::ToolRun Finish(int seconds);
  // Kills the child, stopped or not, waits for it and tells what it wrote.
  support::ToolRun Kill();

 private:
  // Fails the test: the child is still running `seconds` into a wait.
  void ReportStillRunning(const char* waitingFor, int seconds) const;
  void End();
  support::ToolRun Collected() const;

  std::string commandLine_;  // the program and its arguments, for a failure
  pid_t child_ = -1;
  int status_ = 0;
  bool ended_ = false;
  bool stopped_ = false;  // seen stopped by WaitUntilStopped
  std::FILE* output_ = nullptr;
  std::FILE* errors_ = nullptr;
};

// Runs `action` in a child process as `as`; true when it returned true
// within `limit`. A child still running then is killed, and the test fails
// naming it by the user it runs as.
bool RunAsUser(const RunAs& as, const std::function<bool()>& action,
               std::chrono::milliseconds limit = support::kChildLimit);
