#include "support/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace support {

namespace {

// Reads to the end (of a file).
std::string ReadAll(int descriptor) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// Reads into `text` until the end or until `milliseconds` is 0; whether the
// end came. A terminal whose other side is gone ends with EIO.
template <typename Left>
bool ReadUntilEnd(int descriptor, std::string* text, Left milliseconds) {
  char chunk[4096];
  for (;;) {
    pollfd ready = {descriptor, POLLIN, 0};
    const int polled = poll(&ready, 1, milliseconds());
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return false;
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    text->append(chunk, static_cast<std::size_t>(got));
  }
}

// Makes the new terminal whose name `*terminal` becomes; its controlling
// side, or -1.
int OpenTerminal(std::string* terminal) {
  // O_NOCTTY keeps the test process from gaining this as its controlling terminal, and O_CLOEXEC
  // closes the controlling side in the started program.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    close(master);
    return -1;
  }
  *terminal = ptsname(master);
  return master;
}

// In the child: the terminal `name` becomes its controlling terminal and
// its standard output and error, with output processing off.
void UseTerminal(const std::string& name) {
  // A new session has no controlling terminal, so on Linux the open that follows, made without
  // O_NOCTTY, gives it this one.
  setsid();
  const int terminal = open(name.c_str(), O_RDWR);
  if (terminal < 0) _exit(126);
  termios mode;
  tcgetattr(terminal, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(terminal, TCSANOW, &mode);
  RedirectStandardStreams(terminal, terminal);
  close(terminal);
}

}  // namespace

// The copies that dup2 makes lack the close-on-exec flag, so they outlive exec while originals
// opened with it close. Passing descriptors 1 and 2 themselves leaves those streams as they are.
void RedirectStandardStreams(int output, int errors) {
  const int nothing = open("/dev/null", O_RDONLY);
  dup2(nothing, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
}

void ExecInFolder(const std::vector<std::string>& arguments,
                  const std::filesystem::path& folder, const Environment& extra) {
  if (chdir(folder.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : extra) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // _exit skips the exit handlers and stdio buffers that the child copied from the test program.
  _exit(127);
}

StartedTool::StartedTool(const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder, const Environment& extra,
                         const ToolOptions& options) {
  StartClock(arguments, options.limit);
  // Standard error goes to a file of its own rather than a second pipe, so
  // that a program that fills one pipe while the other is read cannot stall.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) return;
  errors_ = fcntl(fileno(errors), F_DUPFD_CLOEXEC, 0);
  std::fclose(errors);
  if (errors_ < 0) return;

  int output = -1;  // what becomes the child's standard output
  std::string terminal;
  switch (options.output) {
    case OutputTo::kCaptured:
    case OutputTo::kReaderGone: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return;
      output = ends[1];
      if (options.output == OutputTo::kCaptured) {
        outputEnd_ = ends[0];
      } else {
        close(ends[0]);
      }
      break;
    }
    case OutputTo::kFile:
      output = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (output < 0) return;
      break;
    case OutputTo::kTerminal:
      outputEnd_ = OpenTerminal(&terminal);
      if (outputEnd_ < 0) return;
      break;
    case OutputTo::kInherited:
      break;
  }

  // A group of its own for the child (on a terminal, a session of its own
  // makes one), so that whatever it starts is ended with it; set on both
  // sides of the fork, whichever runs first.
  const bool ownGroup = options.output != OutputTo::kTerminal;
  child_ = fork();
  if (child_ == 0) {
    if (ownGroup) setpgid(0, 0);
    if (options.output == OutputTo::kTerminal) {
      UseTerminal(terminal);
    } else if (options.output == OutputTo::kInherited) {
      RedirectStandardStreams(STDOUT_FILENO, STDERR_FILENO);
    } else {
      RedirectStandardStreams(output, errors_);
    }
    std::signal(SIGPIPE, options.brokenPipeIgnored ? SIG_IGN : SIG_DFL);
    for (const std::string& name : options.unset) unsetenv(name.c_str());
    ExecInFolder(arguments, folder, extra);
  }
  if (child_ > 0 && ownGroup) setpgid(child_, child_);
  if (output >= 0) close(output);
  started_ = child_ > 0;
}

StartedTool::~StartedTool() {
  if (started_ && !ended_) {
    kill(-child_, SIGKILL);
    kill(child_, SIGKILL);  // not yet in its group, where it makes its own
    Reap(0);
  }
  if (outputEnd_ >= 0) close(outputEnd_);
  if (errors_ >= 0) close(errors_);
}

// With WNOHANG, wait4 returns 0 while the child runs, and the recorded result stays as it was.
// Exit status 3 gives exited true, exitCode 3, signal 0; death by SIGKILL gives false, -1, 9.
void StartedTool::Reap(int options) {
  rusage usage{};
  pid_t reaped;
  while ((reaped = wait4(child_, &status_, options, &usage)) < 0 && errno == EINTR) {
  }
  if (reaped != child_) return;
  ended_ = true;
  run_.exited = WIFEXITED(status_);
  run_.exitCode = run_.exited ? WEXITSTATUS(status_) : -1;
  run_.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  run_.peakKibibytes = usage.ru_maxrss;
}

bool StartedTool::HasEnded() {
  if (started_ && !ended_) Reap(WNOHANG);
  return ended_;
}

void StartedTool::Signal(int signal) const {
  // Once the child is reaped, its process number may belong to another process.
  if (started_ && !ended_) kill(child_, signal);
}

void StartedTool::EndAtLimit() {
  // With the child its process group: whatever it started and left
  // running, which may hold its output (and so CTest's) open after its end.
  kill(-child_, SIGKILL);
  if (!ended_) {
    kill(child_, SIGKILL);
    Reap(0);
  }
  ReportOutlived();
}

ToolRun StartedTool::Wait() {
  if (!started_) return run_;
  bool outlived = false;
  if (outputEnd_ >= 0) {
    outlived = !ReadUntilEnd(outputEnd_, &run_.output, [this] { return MillisecondsLeft(); });
    close(outputEnd_);
    outputEnd_ = -1;
  }
  // It may live on after its output has ended; looked at every few
  // milliseconds, more often at first, since most have ended already.
  for (int pause = 1; !outlived && !ended_; pause = std::min(2 * pause, 20)) {
    Reap(WNOHANG);
    if (ended_) break;
    const int left = MillisecondsLeft();
    if (left == 0) outlived = true;
    if (!outlived) poll(nullptr, 0, std::min(pause, left));
  }
  if (outlived) EndAtLimit();
  lseek(errors_, 0, SEEK_SET);
  run_.errors = ReadAll(errors_);
  return run_;
}

}  // namespace support
