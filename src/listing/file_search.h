// The expansion of a typed name into the files it names: a name looked up
// directly, a pattern matched against its folder's listing (name_rules.h).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace listing {

// Lists the ordinary files that match a wild-card pattern ('*' and '?' in the
// last path component, as MatchesWildCard takes them), in the system's order.
// Directories, links, hidden and system files are never listed.
//
// A pattern without wild cards that names such a file exactly finds it by
// that name, without reading the folder: so a folder that grants search but
// not read permission still yields the maps named in it, and a thousand
// names cost a thousand lookups, not a thousand listings. Only when the name
// itself is not there is the folder listed, for the same name in other
// letter case. Each folder is read once for as many patterns as the search
// is started on: the listing is kept for the search's life, so a search must
// not outlive changes to the folders it read.
class FileSearch {
 public:
  FileSearch();
  // Starts at once on `pattern`; status() tells how that went.
  explicit FileSearch(const char* pattern);
  ~FileSearch();
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  // Starts on `pattern`, dropping the matches of the pattern before. A folder
  // that does not exist lists nothing; one that cannot be read, or fails
  // while it is read, is a failure, with no matches.
  platform::Status Start(const char* pattern);
  const platform::Status& status() const { return status_; }

  // The plain name (no directory) of the next match, or nullptr when there is
  // none left. The text stays valid until the next Start.
  const char* Next();

 private:
  struct Listing;  // one folder's files, in the system's order
  Listing* ListingOf(const std::string& folder);

  std::map<std::string, std::unique_ptr<Listing>> listings_;  // by folder
  std::vector<std::string> matches_;
  std::size_t next_ = 0;
  platform::Status status_;
};

}  // namespace listing
