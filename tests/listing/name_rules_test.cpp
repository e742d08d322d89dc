// The rules of a name typed and of a name matched, the same on every system.
#include <gtest/gtest.h>

#include <ostream>

#include "listing/name_rules.h"
#include "listing/typed_path.h"
#include "platform/platform.h"
#include "support/case_name.h"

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
  const char* name;  // of the case
  const char* pattern;
  const char* file;
  bool matches;
};

void PrintTo(const WildCardCase& c, std::ostream* out) { *out << c.name; }

class WildCardTest : public testing::TestWithParam<WildCardCase> {};

TEST_P(WildCardTest, QuestionMarkIsOneCharacter) {
  const WildCardCase& c = GetParam();
  EXPECT_EQ(listing::MatchesWildCard(c.pattern, c.file), c.matches)
      << c.pattern << " against " << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WildCardTest,
    testing::Values(
        WildCardCase{"TwoByteLetter", "?ber.MAP", u8"\u00DCber.MAP", true},
        WildCardCase{"TwoByteLetterIsNotTwo", "??ber.MAP", u8"\u00DCber.MAP", false},
        WildCardCase{"ThreeByteLetter", "?.MAP", u8"\u5730.MAP", true},
        WildCardCase{"FourByteEmojiAnyCase", "?level.MAP", u8"\U0001F3AEleveL.map", true},
        WildCardCase{"FourByteEmojiIsNotFour", "????level.MAP", u8"\U0001F3AElevel.MAP", false},
        // '*' stops on no byte of the euro sign.
        WildCardCase{"StarTakesNoPartOfASequence", "*??.MAP", u8"\u20AC.MAP", false},
        WildCardCase{"StarThenOneSequence", "*?.MAP", u8"a\u20AC.MAP", true},
        WildCardCase{"Latin1ByteIsOne", "?ber.MAP", "\xDC" "ber.MAP", true},
        WildCardCase{"BrokenSequenceIsTwo", "??.MAP", "\xC3\x28.MAP", true},
        WildCardCase{"OverlongSlashIsTwo", "?.MAP", "\xC0\xAF.MAP", false},
        WildCardCase{"SurrogateIsNotOne", "?.MAP", "\xED\xA0\x80.MAP", false},
        WildCardCase{"SurrogateIsThree", "???.MAP", "\xED\xA0\x80.MAP", true},
        WildCardCase{"AsciiAnyCase", "L?VEL.MAP", "level.map", true}),
    support::CaseName());

}  // namespace
