// The wild-card search, the same on every system over two primitives: a
// name looked up directly, and a folder's listing, read once, put in the
// system's order and matched against each pattern.
#include <algorithm>
#include <cstring>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

struct FileSearch::Listing {
  std::vector<os::FolderEntry> files;  // in the system's order
};

namespace {

bool HasWildCard(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

}  // namespace

FileSearch::FileSearch() = default;

FileSearch::FileSearch(const char* pattern) { Start(pattern); }

FileSearch::~FileSearch() = default;

Status FileSearch::Start(const char* pattern) {
  matches_.clear();
  next_ = 0;
  PathParts parts;
  SplitPath(pattern, &parts);
  const std::string folder = std::string(parts.drive) + parts.dir;
  const std::string namePattern = std::string(parts.name) + parts.ext;

  std::string found;
  if (!HasWildCard(namePattern.c_str()) && os::FindFile(pattern, &found).ok()) {
    matches_.push_back(found);
    return status_ = Status();
  }
  // Any failure of the lookup but the name's absence is the folder's, and
  // its listing tells.
  const Listing* listing = ListingOf(folder);
  if (!status_.ok()) return status_;
  // Hidden names are listed only when asked for by name.
  const bool wantsHidden = namePattern[0] == '.';
  for (const os::FolderEntry& file : listing->files) {
    if (file.dotHidden && !wantsHidden) continue;
    if (MatchesWildCard(namePattern.c_str(), file.name.c_str())) {
      matches_.push_back(file.name);
    }
  }
  return status_;
}

// The folder's listing, read when the search first meets the folder; sets
// status_.
const FileSearch::Listing* FileSearch::ListingOf(const std::string& folder) {
  status_ = Status();
  const auto known = listings_.find(folder);
  if (known != listings_.end()) return known->second.get();
  auto listing = std::make_unique<Listing>();
  status_ = os::ReadFolder(folder.c_str(), &listing->files);
  if (status_.kind() == Status::Kind::kMissing) {
    listing->files.clear();  // no folder: nothing to match
    status_ = Status();
  }
  if (!status_.ok()) return nullptr;
  std::sort(listing->files.begin(), listing->files.end(),
            [](const os::FolderEntry& a, const os::FolderEntry& b) {
              return os::ListsBefore(a.name, b.name);
            });
  return (listings_[folder] = std::move(listing)).get();
}

const char* FileSearch::Next() {
  if (next_ >= matches_.size()) return nullptr;
  return matches_[next_++].c_str();
}

}  // namespace platform
