/*
 * Makes a private folder whose resolved path serves its other methods, plus file helpers that
 * differ in how they fail.
 */
#include "reliability/scratch_folder.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

// Only its owner may enter the folder.
ScratchFolder::ScratchFolder() : folder_("mapup4-rel-") {
  fs::permissions(folder_.path(), fs::perms::owner_all, fs::perm_options::replace);
  path_ = fs::canonical(folder_.path()).string();
}

ScratchFolder::~ScratchFolder() = default;

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

bool FileExists(const std::string& path) {
  // With an error code, a failed lookup gives false instead of throwing; a dangling symbolic link
  // also counts as absent.
  std::error_code ignored;
  return fs::exists(path, ignored);
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  if (!support::WriteBytes(path, bytes)) throw std::runtime_error("cannot write " + path);
}
