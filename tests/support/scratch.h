// Scratch folders and whole-file reads and writes, shared by the tests that
// work on real files. Portable: the same code serves the native build and
// the Windows one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

namespace fs = std::filesystem;

// A fresh, empty folder in the system's temporary folder, named `prefix`
// followed by a number that no folder there had. It is removed with
// everything in it at the end, even what a test made read-only or
// unwritable.
class FreshFolder {
 public:
  explicit FreshFolder(const std::string& prefix);
  ~FreshFolder();
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;

  // Absolute.
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The whole contents of a file; empty when it cannot be read.
std::vector<char> ReadBytes(const fs::path& path);

// Writes `bytes` as the whole contents of a file, made or emptied first.
// False when that failed.
bool WriteBytes(const fs::path& path, const std::vector<char>& bytes);

}  // namespace support
