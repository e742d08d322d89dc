// Runs the built mapup4 on real scratch folders and looks at what it leaves
// there. Portable: the same tests run natively and as a Windows build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/map_bytes.h"
#include "support/scratch.h"

namespace e2e {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// A fresh, empty folder for maps, removed with everything in it at the end.
// The program's output files live beside it, so that the folder itself holds
// only what the program left there.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& maps() const { return maps_; }
  fs::path Path(const std::string& name) const { return maps_ / name; }
  void Put(const std::string& name, const Bytes& bytes) const;
  // A place outside the folder for the program's output.
  fs::path Outside(const std::string& name) const { return root_.path() / name; }

 private:
  support::FreshFolder root_;
  fs::path maps_;
};

struct RunResult {
  int exitCode = -1;
  std::string banner;    // the first line, without its newline
  std::string progress;  // everything printed after the banner line
};

// Runs mapup4 inside the folder with the given command line (names relative
// to the folder) and collects its standard output.
RunResult RunMapup4(const ScratchFolder& folder, const std::string& arguments);

// Runs `body` with the folder as the current directory.
template <typename Body>
void InFolder(const ScratchFolder& folder, Body body) {
  const fs::path before = fs::current_path();
  fs::current_path(folder.maps());
  body();
  fs::current_path(before);
}

Bytes ReadFile(const fs::path& path);

// One element of a version-3 map: its number in overflow reports, where it
// starts and how many bytes it takes.
using Element = support::Version3Element;

// The elements of a well-formed version-3 map, in file order, found by
// walking its counts and extension indices.
inline std::vector<Element> ElementsOf(const Bytes& version3) {
  return support::Version3Elements(version3);
}

// The size of the version-4 file made from a well-formed version-3 map.
std::size_t Version4SizeOf(const Bytes& version3);

// The version-4 file that the conversion in memory makes of `version3`.
Bytes ConvertInMemory(const Bytes& version3);

// The standard CRC-32, bit by bit, to check the trailer independently of the
// program's own table-driven one.
using support::BitwiseCrc32;

std::uint32_t LittleEndian32(const char* bytes);

// Compares a folder's contents with what it must hold, file by file, naming
// the first differing byte rather than dumping whole files.
void ExpectFolderHolds(const fs::path& folder,
                       const std::map<std::string, Bytes>& expected);

}  // namespace e2e
