#include "listing/name_rules.h"

#include "listing/wild_card.h"
#include "platform/utf8.h"

namespace listing {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Past the character that begins at `text`: a whole UTF-8 sequence, or the
// one byte where none begins.
const char* NextCharacter(const char* text) {
  const int length = platform::Utf8SequenceLength(text);
  return text + (length > 0 ? length : 1);
}

// A name split at its last dot: the stem, and the extension with its dot
// (empty when there is none).
struct NameHalves {
  std::string stem;
  std::string extension;
};

NameHalves HalvesOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

bool MatchesWildCard(const char* pattern, const char* name) {
  return MatchWildCard(
      pattern, name, [](char a, char b) { return LowerAscii(a) == LowerAscii(b); }, NextCharacter);
}

bool IsListed(const std::string& foldedPattern, const platform::FolderEntry& file) {
  if (file.hidden) return false;
  if (platform::kDotNamesHidden && file.name[0] == '.' && foldedPattern[0] != '.') return false;
  // Folded only where the system folds names at all: elsewhere they are
  // matched as they are, without a copy.
  std::string folded;
  if (platform::kNamesIgnoreCase) folded = platform::FoldNameCase(file.name);
  const std::string& name = platform::kNamesIgnoreCase ? folded : file.name;
  if (MatchesWildCard(foldedPattern.c_str(), name.c_str())) return true;
  if (file.shortName.empty()) return false;
  const NameHalves wanted = HalvesOf(foldedPattern);
  return MatchesWildCard(wanted.stem.c_str(),
                         HalvesOf(platform::FoldNameCase(file.shortName)).stem.c_str()) &&
         MatchesWildCard(wanted.extension.c_str(), HalvesOf(name).extension.c_str());
}

}  // namespace listing
