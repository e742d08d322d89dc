#include "listing/name_rules.h"

#include <utility>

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

Candidate CandidateOf(platform::FolderEntry entry) {
  Candidate file;
  file.foldedName = platform::FoldNameCase(entry.name);
  file.foldedShortName = platform::FoldNameCase(entry.shortName);
  file.entry = std::move(entry);
  return file;
}

bool IsListed(const std::string& foldedPattern, const Candidate& file) {
  if (file.entry.hidden) return false;
  if (platform::kDotNamesHidden && file.entry.name[0] == '.' && foldedPattern[0] != '.') {
    return false;
  }
  if (MatchesWildCard(foldedPattern.c_str(), file.foldedName.c_str())) return true;
  if (file.foldedShortName.empty()) return false;
  const NameHalves wanted = HalvesOf(foldedPattern);
  return MatchesWildCard(wanted.stem.c_str(), HalvesOf(file.foldedShortName).stem.c_str()) &&
         MatchesWildCard(wanted.extension.c_str(), HalvesOf(file.foldedName).extension.c_str());
}

bool ListsBefore(const std::string& a, const std::string& b) {
  const int order = platform::CompareNames(a, b);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace listing
