// Scratch folders, file helpers and a way to start programs, all through the
// system's own services, for the tests of the Windows build.
#pragma once

#include <string>
#include <vector>

#include "support/scratch.h"

namespace windows_test {

using Bytes = std::vector<char>;

// A fresh folder in the user's temporary folder, removed with everything in
// it (read-only files included) at the end. Paths are Windows paths.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's absolute path, without a trailing separator.
  const std::string& path() const { return path_; }
  // `relative` below the folder, '/' or '\\' between its components.
  std::string Path(const std::string& relative) const;
  void MakeFolder(const std::string& relative) const;
  void Put(const std::string& relative, const Bytes& bytes) const;
  // Every file below the folder, relative names with '\\', sorted.
  std::vector<std::string> Files() const;

 private:
  support::FreshFolder folder_;
  std::string path_;
};

using support::ReadBytes;
Bytes BytesOf(const std::string& text);
unsigned long AttributesOf(const std::string& path);
void AddAttributes(const std::string& path, unsigned long attributes);
bool IsReadOnly(const std::string& path);

struct ProgramRun {
  unsigned long exitCode = 0xFFFFFFFF;
  std::string output;  // standard output, as written
  std::string errors;  // standard error, as written
};

// Starts mapup4.exe with `arguments` in the folder `workingFolder` and waits
// for it. With `throughCmd` the command line goes through cmd.exe first, as
// typed at its prompt. `environment` entries ("NAME=value") are added to the
// program's environment.
ProgramRun RunMapup4(const std::string& workingFolder,
                     const std::string& arguments, bool throughCmd = false,
                     const std::vector<std::string>& environment = {});

// `text` with every CR LF pair turned into LF.
std::string WithoutCarriageReturns(const std::string& text);

}  // namespace windows_test
