// The wild-card match itself, for names of any character type: '*' matches
// any run of characters, '?' exactly one, and `same` decides whether two
// other characters match. Greedy with backtracking to the last '*' only,
// which is enough for patterns whose only special characters are these two:
// linear in practice, quadratic at worst.
#pragma once

namespace platform {

template <typename Char, typename Same>
bool MatchWildCard(const Char* pattern, const Char* name, Same same) {
  const Char* starPattern = nullptr;  // just after the last '*' seen
  const Char* starName = nullptr;     // where that '*' began to match
  while (*name != Char('\0')) {
    if (*pattern == Char('*')) {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern != Char('\0') &&
               (*pattern == Char('?') || same(*pattern, *name))) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == Char('*')) ++pattern;
  return *pattern == Char('\0');
}

}  // namespace platform
