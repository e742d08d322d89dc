#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mapup4/convert.h"
#include "support/conversion.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace e2e {

namespace {

int ExitCodeOf(int status) {
#ifdef _WIN32
  return status;
#else
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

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

ScratchFolder::ScratchFolder()
    : root_("mapup4-e2e-"), maps_(root_.path() / "maps") {
  fs::create_directory(maps_);
}

ScratchFolder::~ScratchFolder() = default;

void ScratchFolder::Put(const std::string& name, const Bytes& bytes) const {
  ASSERT_TRUE(support::WriteBytes(Path(name), bytes)) << "cannot write " << name;
}

Bytes ReadFile(const fs::path& path) { return support::ReadBytes(path); }

RunResult RunMapup4(const ScratchFolder& folder, const std::string& arguments) {
  const fs::path out = folder.Outside("stdout.bin");
  const fs::path err = folder.Outside("stderr.bin");
  std::string command = "\"" + std::string(MAPUP4_EXE) + "\" " + arguments +
                        " >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
#ifdef _WIN32
  // cmd takes off the outermost quotes of its command line.
  command = "\"" + command + "\"";
#endif
  int status = -1;
  InFolder(folder, [&] {
    std::fflush(nullptr);
    status = std::system(command.c_str());
  });

  RunResult result;
  result.exitCode = ExitCodeOf(status);
  const Bytes printed = ReadFile(out);
  const std::string text =
      WithPlainLineEnds(std::string(printed.begin(), printed.end()));
  const std::size_t newline = text.find('\n');
  result.banner = text.substr(0, newline);
  result.progress = newline == std::string::npos ? "" : text.substr(newline + 1);
  return result;
}

std::size_t Version4SizeOf(const Bytes& version3) {
  std::size_t size = 4;  // the CRC-32 trailer
  for (const Element& element : ElementsOf(version3)) {
    switch (element.number) {
      case 2: size += 39; break;
      case 9: size += 52; break;
      case 12: size += 28; break;
      case 15: size += 32; break;
      default: size += element.size; break;
    }
  }
  return size;
}

Bytes ConvertInMemory(const Bytes& version3) {
  const support::Conversion conversion = support::ConvertBytes(version3);
  EXPECT_EQ(MapStatus::kConverted, conversion.status);
  return conversion.bytes;
}

std::uint32_t LittleEndian32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

void ExpectFolderHolds(const fs::path& folder,
                       const std::map<std::string, Bytes>& expected) {
  std::map<std::string, Bytes> actual;
  for (const auto& entry : fs::directory_iterator(folder)) {
    actual[entry.path().filename().string()] = ReadFile(entry.path());
  }
  std::vector<std::string> expectedNames, actualNames;
  for (const auto& file : expected) expectedNames.push_back(file.first);
  for (const auto& file : actual) actualNames.push_back(file.first);
  EXPECT_EQ(expectedNames, actualNames) << "the files in the folder";

  for (const auto& file : expected) {
    const auto found = actual.find(file.first);
    if (found == actual.end()) continue;
    const Bytes& want = file.second;
    const Bytes& got = found->second;
    if (want.size() != got.size()) {
      ADD_FAILURE() << file.first << " holds " << got.size()
                    << " bytes, expected " << want.size();
      continue;
    }
    const auto differ = std::mismatch(want.begin(), want.end(), got.begin());
    if (differ.first != want.end()) {
      ADD_FAILURE() << file.first << " differs first at byte "
                    << (differ.first - want.begin());
    }
  }
}

}  // namespace e2e
