#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/tool_run.h"

namespace e2e {

namespace {

// Standard output ends its lines as the system does: on Windows with a
// carriage return before each line feed. The expectations are written with
// plain line feeds.
std::string WithPlainLineEnds(const std::string& text) {
#ifdef _WIN32
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      ADD_FAILURE() << "a line feed without carriage return at " << i;
    }
    plain += text[i];
  }
  return plain;
#else
  return text;
#endif
}

}  // namespace

RunResult RunMapup4(const ScratchFolder& folder, const std::string& arguments) {
  std::vector<std::string> command = {MAPUP4_EXE};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) command.push_back(word);
  const support::ToolRun run = support::RunTool(command, folder.path());

  RunResult result;
  result.exitCode = run.exited ? run.exitCode : -1;
  const std::string text = WithPlainLineEnds(run.output);
  const std::size_t newline = text.find('\n');
  result.banner = text.substr(0, newline);
  result.progress = newline == std::string::npos ? "" : text.substr(newline + 1);
  return result;
}

std::uint32_t LittleEndian32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

}  // namespace e2e
