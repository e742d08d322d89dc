// The rules of a name typed and of a name matched, the same on every system.
#include <gtest/gtest.h>

#include <ostream>

#include "listing/name_rules.h"
#include "listing/typed_path.h"
#include "platform/platform.h"

namespace {

TEST(TypedPathTest, TypedBackslashesSeparateFoldersOnEverySystem) {
  char typed[platform::kMaxPath] = "MAPS\\deeper/*.*";
  listing::TypedPath(typed);
#ifdef _WIN32
  EXPECT_STREQ(typed, "MAPS\\deeper/*.*");  // the system takes both
#else
  EXPECT_STREQ(typed, "MAPS/deeper/*.*");
#endif
}

// '?' is one character, however many bytes it takes in UTF-8; a byte that
// begins no UTF-8 sequence is a character of its own. '*' never stops inside
// a sequence either.
struct WildCardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class WildCardTest : public testing::TestWithParam<WildCardCase> {};

TEST_P(WildCardTest, QuestionMarkIsOneCharacter) {
  const WildCardCase& c = GetParam();
  EXPECT_EQ(listing::MatchesWildCard(c.pattern, c.name), c.matches)
      << c.pattern << " against " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WildCardTest,
    testing::Values(
        WildCardCase{"?ber.MAP", u8"\u00DCber.MAP", true},             // two bytes
        WildCardCase{"??ber.MAP", u8"\u00DCber.MAP", false},
        WildCardCase{"?.MAP", u8"\u5730.MAP", true},                   // three bytes
        WildCardCase{"?level.MAP", u8"\U0001F3AEleveL.map", true},     // four bytes
        WildCardCase{"????level.MAP", u8"\U0001F3AElevel.MAP", false},
        WildCardCase{"*??.MAP", u8"\u20AC.MAP", false},                 // '*' stops on no byte of the euro
        WildCardCase{"*?.MAP", u8"a\u20AC.MAP", true},
        WildCardCase{"?ber.MAP", "\xDC" "ber.MAP", true},                // Latin-1: one byte
        WildCardCase{"??.MAP", "\xC3\x28.MAP", true},                   // a broken sequence: two bytes
        WildCardCase{"?.MAP", "\xC0\xAF.MAP", false},                  // an overlong '/': two bytes
        WildCardCase{"?.MAP", "\xED\xA0\x80.MAP", false},              // a surrogate: three bytes
        WildCardCase{"???.MAP", "\xED\xA0\x80.MAP", true},
        WildCardCase{"L?VEL.MAP", "level.map", true}));

}  // namespace
