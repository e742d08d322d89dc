// Scratch folders and whole-file reads and writes, shared by every test that
// works on real files. Portable: the same code serves the native build and
// the Windows one.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace support {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// A fresh, empty folder in the system's temporary folder that only its owner
// may enter. It is removed with everything in it at the end, even what a test
// made read-only or unwritable.
//
// Its path is the same in a death test's child as in its parent (which
// matters where the child runs the test again from its start, as on Windows,
// and may see another temporary folder): the run's prefix, passed on to
// children through the environment, the test's name and the folder's number
// within the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Absolute, free of symbolic links, without a trailing separator.
  const fs::path& path() const { return path_; }
  // `relative` below the folder, written with '/' or '\\' between its parts,
  // as a path with the system's own separators.
  std::string Path(const std::string& relative) const;
  std::string operator/(const std::string& relative) const { return Path(relative); }

  // Make a folder or a file below the folder; throw when the system refuses.
  void MakeFolder(const std::string& relative) const;
  void Put(const std::string& relative, const Bytes& bytes) const;

  // Every file below the folder (folders left out), relative names with the
  // system's separators, sorted.
  std::vector<std::string> Files() const;

 private:
  fs::path path_;
};

// The whole contents of a file; empty when it cannot be read.
Bytes ReadBytes(const fs::path& path);

// Writes `bytes` as the whole contents of a file, made or emptied first.
// False when that failed.
bool WriteBytes(const fs::path& path, const Bytes& bytes);

// The same for text, byte for byte.
std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& text);

// Compares a folder's files with what it must hold, file by file, naming the
// first differing byte rather than dumping whole files.
void ExpectFolderHolds(const fs::path& folder, const std::map<std::string, Bytes>& expected);

}  // namespace support
