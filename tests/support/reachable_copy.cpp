#include "support/reachable_copy.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <system_error>

namespace support {

namespace {

namespace fs = std::filesystem;

// The folder of the copies, made once per test program. A child forked from
// the program (a death test, a run as another user) ends without removing it.
class CopyFolder {
 public:
  CopyFolder() {
    std::string pattern = (fs::temp_directory_path() / "mapup4-programs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    // mkdtemp makes it 0700; the other users must enter it, not write to it.
    if (chmod(pattern.c_str(), 0755) != 0) return;
    path_ = pattern;
  }
  ~CopyFolder() {
    std::error_code ignored;
    if (!path_.empty() && getpid() == maker_) fs::remove_all(path_, ignored);
  }
  CopyFolder(const CopyFolder&) = delete;
  CopyFolder& operator=(const CopyFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  pid_t maker_ = getpid();
};

}  // namespace

std::string CopyForOtherUsers(const std::string& file) {
  static CopyFolder folder;
  static std::map<std::string, std::string> copies;
  if (folder.path().empty()) return "";
  const auto known = copies.find(file);
  if (known != copies.end()) return known->second;
  // Numbered, so that two files of the same name get copies of their own.
  const fs::path copy = folder.path() / std::to_string(copies.size()) /
                        fs::path(file).filename();
  std::error_code failed;
  fs::create_directory(copy.parent_path(), failed);
  if (!failed) fs::permissions(copy.parent_path(), fs::perms(0755), failed);
  if (!failed) fs::copy_file(file, copy, failed);
  if (!failed) fs::permissions(copy, fs::perms(0755), failed);
  if (failed) return "";
  return copies[file] = copy.string();
}

}  // namespace support
