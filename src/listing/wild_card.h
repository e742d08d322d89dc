// The wild-card match itself: '*' matches any run of characters, '?'
// exactly one, and `same` decides whether two other code units match. `next`
// steps over one character of the name, which may take more than one code
// unit (a UTF-8 sequence), so that '?' and the runs of '*' never split one. Greedy with
// backtracking to the last '*' only, which is enough for patterns whose only
// special characters are these two: linear in practice, quadratic at worst.
#pragma once

namespace listing {

template <typename Char, typename Same, typename Next>
bool MatchWildCard(const Char* pattern, const Char* name, Same same, Next next) {
  const Char* starPattern = nullptr;  // just after the last '*' seen
  const Char* starName = nullptr;     // where that '*' began to match
  while (*name != Char('\0')) {
    if (*pattern == Char('*')) {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == Char('?')) {
      ++pattern;
      name = next(name);
    } else if (*pattern != Char('\0') && same(*pattern, *name)) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = starName = next(starName);
    } else {
      return false;
    }
  }
  while (*pattern == Char('*')) ++pattern;
  return *pattern == Char('\0');
}

}  // namespace listing
