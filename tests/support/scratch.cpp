#include "support/scratch.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace support {

FreshFolder::FreshFolder(const std::string& prefix) {
  std::random_device random;
  do {
    path_ = fs::temp_directory_path() /
            (prefix + std::to_string(random()) + std::to_string(random()));
  } while (!fs::create_directory(path_));
}

FreshFolder::~FreshFolder() {
  // A test may have taken the write permission away, from a folder or (on
  // Windows, where read-only files cannot be removed) from a file. Each
  // folder is given it back before the walk enters it.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  std::error_code walking;
  for (fs::recursive_directory_iterator entry(path_, walking), end;
       !walking && entry != end; entry.increment(walking)) {
    fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add,
                    ignored);
  }
  fs::remove_all(path_, ignored);
}

std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(file),
                           std::istreambuf_iterator<char>());
}

bool WriteBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file.good();
}

}  // namespace support
