// The wild-card search, the same on every system over two primitives: a
// name looked up directly, and a folder's listing, read once, put in the
// system's order and matched against each pattern.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

namespace {

bool HasWildCard(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

std::string FoldedCase(const std::string& name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

struct FileSearch::Listing {
  std::vector<os::FolderEntry> files;  // in the system's order
  // The files by their names in lower case, made when a name without wild
  // cards first needs the listing: a shell hands over thousands of names
  // such as level1.map, whose level1.MAP is missing, and each would else
  // be matched against the whole folder.
  std::unordered_map<std::string, std::vector<std::size_t>> byFoldedName;

  // The files that a name without wild cards may match, in order.
  const std::vector<std::size_t>& Named(const std::string& name) {
    if (byFoldedName.empty()) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        byFoldedName[FoldedCase(files[i].name)].push_back(i);
      }
    }
    static const std::vector<std::size_t> kNone;
    const auto found = byFoldedName.find(FoldedCase(name));
    return found != byFoldedName.end() ? found->second : kNone;
  }
};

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

  const bool wild = HasWildCard(namePattern.c_str());
  std::string found;
  if (!wild && os::FindFile(pattern, &found).ok()) {
    matches_.push_back(found);
    return status_ = Status();
  }
  // Any failure of the lookup but the name's absence is the folder's, and
  // its listing tells.
  Listing* listing = ListingOf(folder);
  if (!status_.ok()) return status_;
  // Hidden names are listed only when asked for by name.
  const bool wantsHidden = namePattern[0] == '.';
  const auto take = [&](const os::FolderEntry& file) {
    if (file.dotHidden && !wantsHidden) return;
    if (os::EntryMatches(namePattern.c_str(), file)) {
      matches_.push_back(file.name);
    }
  };
  if (wild) {
    for (const os::FolderEntry& file : listing->files) take(file);
  } else {
    // The candidates are the names equal but for ASCII case. Windows, whose
    // names ignore case by themselves, has found any other in the lookup.
    for (std::size_t i : listing->Named(namePattern)) take(listing->files[i]);
  }
  return status_;
}

// The folder's listing, read when the search first meets the folder; sets
// status_.
FileSearch::Listing* FileSearch::ListingOf(const std::string& folder) {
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
