// Which files a search lists for a pattern, and in which order: the rules
// that users of both systems expect, over the system's own comparison of
// names (platform.h).
#pragma once

#include <string>

#include "platform/platform.h"

namespace listing {

// True when the file name `name` matches `pattern`: '*' matches any run of
// characters, '?' exactly one (a whole UTF-8 sequence), and letters are
// compared without regard to ASCII case, since users type level1 for
// LEVEL1.MAP. Neither text is a path: separators and dots are ordinary
// characters here.
bool MatchesWildCard(const char* pattern, const char* name);

// Whether a search lists `file` for the last component `foldedPattern` (its
// letter case folded the system's way, platform::FoldNameCase): never a file
// the system hides, and a name that begins with a dot, where the system
// hides those, only for a pattern that begins with one too. The file matches
// by its long name or by its short 8.3 name (MYBIGL~1 for "My big
// level.map"), with letter case folded the same way, but always with the
// long name's extension: the short name of LEVEL1.MAPX ends in .MAP, yet
// *.MAP must not list it.
bool IsListed(const std::string& foldedPattern, const platform::FolderEntry& file);

// Whether a search lists the name `a` before the name `b`: in the order in
// which the file system compares names (POSIX: bytes, as ls shows them in
// the C locale; Windows: NTFS's, in upper case, on every file system, since
// FAT lists them in the order they were made); names that the system
// compares as equal (in letter case only different) in byte order. Inline:
// a folder's listing is sorted with it.
inline bool ListsBefore(const std::string& a, const std::string& b) {
  const int order = platform::CompareNames(a, b);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace listing
