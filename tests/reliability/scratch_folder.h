// A fresh empty folder for one test case, removed with everything in it
// when the case ends; and the few file chores the reliability checks share.
#pragma once

#include <string>
#include <vector>

#include "support/scratch.h"

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Absolute, without a trailing separator.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  support::FreshFolder folder_;
  std::string path_;
};

bool FileExists(const std::string& path);
using support::ReadBytes;
void WriteBytes(const std::string& path, const std::vector<char>& bytes);
