// The search over two primitives of the system: a name looked up directly,
// and a folder's listing, read once, put in order and matched against each
// pattern.
#include "listing/file_search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "listing/name_rules.h"

namespace listing {

namespace {

using platform::Status;

bool HasWildCard(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

std::string FoldedAscii(const std::string& name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

struct FileSearch::Listing {
  std::vector<platform::FolderEntry> files;  // in the system's order
  // The files by their names in lower case, made when a name without wild
  // cards first needs the listing: a shell hands over thousands of names
  // such as level1.map, whose level1.MAP is missing, and each would else
  // be matched against the whole folder.
  std::unordered_map<std::string, std::vector<std::size_t>> byFoldedName;

  // The files that a name without wild cards may match, in order.
  const std::vector<std::size_t>& Named(const std::string& name) {
    if (byFoldedName.empty()) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        byFoldedName[FoldedAscii(files[i].name)].push_back(i);
      }
    }
    static const std::vector<std::size_t> kNone;
    const auto found = byFoldedName.find(FoldedAscii(name));
    return found != byFoldedName.end() ? found->second : kNone;
  }
};

FileSearch::FileSearch() = default;

FileSearch::FileSearch(const char* pattern) { Start(pattern); }

FileSearch::~FileSearch() = default;

Status FileSearch::Start(const char* pattern) {
  matches_.clear();
  next_ = 0;
  platform::PathParts parts;
  platform::SplitPath(pattern, &parts);
  const std::string folder = std::string(parts.drive) + parts.dir;
  const std::string namePattern = std::string(parts.name) + parts.ext;
  const std::string folded = platform::FoldNameCase(namePattern);

  const bool wild = HasWildCard(namePattern.c_str());
  platform::FolderEntry found;
  // The system may find a file by a name that a search would not list (its
  // short name with another extension, a hidden file): only one it lists
  // counts.
  if (!wild && platform::FindFile(pattern, &found, platform::FileRole::kMap).ok() &&
      IsListed(folded, found)) {
    matches_.push_back(found.name);
    return status_ = Status();
  }
  // Any failure of the lookup but the name's absence is the folder's, and
  // its listing tells.
  Listing* listing = ListingOf(folder);
  if (!status_.ok()) return status_;
  const auto take = [&](const platform::FolderEntry& file) {
    if (IsListed(folded, file)) matches_.push_back(file.name);
  };
  if (wild) {
    for (const platform::FolderEntry& file : listing->files) take(file);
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
  status_ = platform::ReadFolder(folder.c_str(), &listing->files);
  if (status_.kind() == Status::Kind::kMissing) {
    listing->files.clear();  // no folder: nothing to match
    status_ = Status();
  }
  if (!status_.ok()) return nullptr;
  std::sort(listing->files.begin(), listing->files.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
              return ListsBefore(a.name, b.name);
            });
  return (listings_[folder] = std::move(listing)).get();
}

const char* FileSearch::Next() {
  if (next_ >= matches_.size()) return nullptr;
  return matches_[next_++].c_str();
}

}  // namespace listing
