#include "support/tool_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace support {

namespace {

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

}  // namespace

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
  execv(argv[0], argv.data());
  _exit(127);
}

ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const Environment& extra) {
  ToolRun run;
  // Standard error goes to a file of its own rather than a second pipe, so
  // that a program that fills one pipe while the other is read cannot stall.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) return run;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    std::fclose(errors);
    return run;
  }

  const pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::fclose(errors);
    return run;
  }
  if (child == 0) {
    RedirectStandardStreams(pipeEnds[1], fileno(errors));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    ExecInFolder(arguments, folder, extra);
  }

  close(pipeEnds[1]);
  run.output = ReadAll(pipeEnds[0]);
  close(pipeEnds[0]);

  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.peakKibibytes = usage.ru_maxrss;
  lseek(fileno(errors), 0, SEEK_SET);
  run.errors = ReadAll(fileno(errors));
  std::fclose(errors);
  return run;
}

}  // namespace support
