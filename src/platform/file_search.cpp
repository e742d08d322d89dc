// The wild-card search, the same on every system over its folder listing:
// the matches are collected at once and handed out in the system's order.
#include <algorithm>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

FileSearch::FileSearch(const char* pattern) {
  os::ListMatchingFiles(pattern, &matches_);
  std::sort(matches_.begin(), matches_.end(), os::ListsBefore);
}

const char* FileSearch::Next() {
  if (next_ >= matches_.size()) return nullptr;
  return matches_[next_++].c_str();
}

}  // namespace platform
