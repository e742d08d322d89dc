/*
 * Starts a program in a forked child that writes to temporary files, and follows it by polling
 * waitpid until it stops, ends or runs out of time. The last reported change stays in status_, and
 * ended_ records that the child has been reaped, after which its number is neither waited for nor
 * signalled again. Finish and Kill bring the child to its end before they read the files.
 * RunAsUser forks too, but runs a callback and passes its result back as the exit status.
 */
#include "reliability/paused_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The user goes last: once root is given up, the process may no longer change its groups. Setting
// the real, effective and saved numbers leaves no way back.
bool BecomeUser(const RunAs& as) {
  return setgroups(as.groups.size(), as.groups.data()) == 0 &&
         setresgid(as.group, as.group, as.group) == 0 &&
         setresuid(as.user, as.user, as.user) == 0;
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::fflush(file);
  std::rewind(file);
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  return text;
}

// Waits for a change of `child` for at most `limit`.
bool WaitFor(pid_t child, int* status, int options, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // With WNOHANG the call returns 0 while nothing has changed, so the loop can keep to its
    // limit.
    const pid_t changed = waitpid(child, status, options | WNOHANG);
    if (changed == child) return true;
    if (changed < 0 && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

PausedRun::PausedRun(const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, const support::Environment& extra,
                     const RunAs* as) {
  for (const std::string& argument : arguments) {
    if (!commandLine_.empty()) commandLine_ += ' ';
    commandLine_ += argument;
  }
  output_ = std::tmpfile();
  errors_ = std::tmpfile();
  if (output_ == nullptr || errors_ == nullptr) return;
  child_ = fork();
  // The parent leaves here, and so does a failed fork: child_ is then -1, which makes the other
  // methods return at once.
  if (child_ != 0) return;
  support::RedirectStandardStreams(fileno(output_), fileno(errors_));
  // _exit skips the exit handlers and stream buffers copied from the test process.
  if (as != nullptr && !BecomeUser(*as)) _exit(125);
  support::ExecInFolder(arguments, folder, extra);
}

PausedRun::~PausedRun() {
  End();
  if (output_ != nullptr) std::fclose(output_);
  if (errors_ != nullptr) std::fclose(errors_);
}

bool PausedRun::WaitUntilStopped(int seconds) {
  if (child_ <= 0 || ended_) return false;
  if (!WaitFor(child_, &status_, WUNTRACED, std::chrono::seconds(seconds))) {
    ReportStillRunning("a stop", seconds);
    return false;
  }
  // WUNTRACED makes waitpid report stops as well as ends, so a change that is no stop means the
  // child has been reaped.
  if (WIFSTOPPED(status_)) return stopped_ = true;
  ended_ = true;
  return false;
}

bool PausedRun::WaitUntilEndedOrSays(const std::string& text, int seconds) {
  if (child_ <= 0 || ended_) return ended_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(child_, &status_, WNOHANG) == child_) return ended_ = true;
    // Read where the child's writes leave the shared offset alone.
    char said[4096];
    // Each round reads again from offset 0, so a text that arrives in several writes is still
    // found, within the first 4096 bytes.
    const ssize_t got = pread(fileno(errors_), said, sizeof said, 0);
    if (got > 0 && std::string(said, static_cast<std::size_t>(got)).find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ReportStillRunning(("its end or \"" + text + "\"").c_str(), seconds);
  return false;
}

void PausedRun::ReportStillRunning(const char* waitingFor, int seconds) const {
  ADD_FAILURE() << "still running after " << seconds << " s of waiting for " << waitingFor
                << ": " << commandLine_;
}

support::ToolRun PausedRun::Finish(int seconds) {
  if (child_ <= 0) return {};
  if (!ended_) {
    // Only a child seen stopped is sent on: a signal to one that runs could
    // wake it from a stop that is not the test's (the leak checker of a
    // sanitizer build stops the program to look at it as it ends).
    if (stopped_) kill(child_, SIGCONT);
    if (WaitFor(child_, &status_, 0, std::chrono::seconds(seconds))) {
      ended_ = true;
    } else {
      // SIGKILL also ends a stopped child, and status_ is then final for Collected.
      End();
      ADD_FAILURE() << "still running after " << seconds << " s, and ended: " << commandLine_;
    }
  }
  return Collected();
}

support::ToolRun PausedRun::Kill() {
  if (child_ <= 0) return {};
  End();
  return Collected();
}

void PausedRun::End() {
  if (child_ <= 0 || ended_) return;
  kill(child_, SIGKILL);
  while (waitpid(child_, &status_, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
}

// Needs a reaped child. An exit with 3 gives exited true, exitCode 3 and signal 0; a SIGKILL gives
// false, -1 and 9.
support::ToolRun PausedRun::Collected() const {
  support::ToolRun run;
  run.exited = WIFEXITED(status_);
  run.exitCode = run.exited ? WEXITSTATUS(status_) : -1;
  run.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  run.output = ReadAll(output_);
  run.errors = ReadAll(errors_);
  return run;
}

bool RunAsUser(const RunAs& as, const std::function<bool()>& action,
               std::chrono::milliseconds limit) {
  const pid_t child = fork();
  if (child < 0) return false;
  // A failed change of user also exits with 1, so the caller sees false and the action never runs
  // as the wrong user.
  if (child == 0) _exit(BecomeUser(as) && action() ? 0 : 1);
  int status = 0;
  if (!WaitFor(child, &status, 0, limit)) {
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ADD_FAILURE() << "still running after " << limit.count()
                  << " ms, and ended: the child running as user " << as.user;
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
