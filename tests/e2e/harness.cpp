/*
 * Starts the program for the end-to-end tests and splits what it prints into the first line and
 * the rest, after making line ends alike on all systems, so that one set of expected texts serves
 * them.
 */
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <sstream>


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
    // Looks back in text, not in plain, because the carriage return has already been dropped from
    // plain.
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

ToolRun RunMapup4(const ScratchFolder& folder, const std::string& arguments) {
  std::vector<std::string> command = {MAPUP4_EXE};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) command.push_back(word);
  ToolRun run = support::RunTool(command, folder.path());
  run.output = WithPlainLineEnds(run.output);
  return run;
}

std::string Banner(const ToolRun& run) { return run.output.substr(0, run.output.find('\n')); }

std::string Progress(const ToolRun& run) {
  const std::size_t newline = run.output.find('\n');
  // Without the npos case, npos + 1 would wrap to 0 and return the whole output, banner included.
  return newline == std::string::npos ? "" : run.output.substr(newline + 1);
}

MapShape EveryElementShape() {
  MapShape shape;
  shape.sectors = 3;
  shape.walls = 5;
  shape.sprites = 4;
  shape.xsectors = 2;
  shape.xwalls = 2;
  shape.xsprites = 2;
  shape.pskybits = 2;
  shape.nameLength = 5;
  shape.authorLength = 6;
  return shape;
}

std::uint32_t LittleEndian32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Without the cast a negative char would overwrite the higher bytes with ones. Bytes 78 56 34
    // 12 give 0x12345678.
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

}  // namespace e2e
