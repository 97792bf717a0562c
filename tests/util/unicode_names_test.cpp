/*
 * Checks find_character_by_name on fixed answers: listed names and aliases, ideographs named by
 * their hex number, and Hangul syllables built from their parts. A bare prefix, lower case, a
 * zero-padded number, a trailing space and empty text each name nothing.
 */
#include "util/unicode_names.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::util {
namespace {

// Fixed answers, so that every build (Windows too, where ICU is absent) checks its tables.
TEST(UnicodeNamesTest, FindsListedNumberedAndSyllableNames) {
  struct Case {
    const char* name;
    std::optional<char32_t> code_point;
  };
  // The Hangul cases take the first syllable, the last, and one with no written initial consonant.
  const std::vector<Case> cases = {
      {"LATIN SMALL LETTER A", U'a'},
      {"ABACUS", U'\U0001F9EE'},
      {"EM DASH", U'\u2014'},
      {"LATIN CAPITAL LETTER GHA", U'\u01A2'},  // a name alias
      {"CJK UNIFIED IDEOGRAPH-4E00", U'\u4E00'},
      {"CJK UNIFIED IDEOGRAPH-20000", U'\U00020000'},
      {"TANGUT IDEOGRAPH-17000", U'\U00017000'},
      {"HANGUL SYLLABLE GA", U'\uAC00'},
      {"HANGUL SYLLABLE A", U'\uC544'},
      {"HANGUL SYLLABLE HIH", U'\uD7A3'},
      {"LATIN SMALL LETTER", std::nullopt},
      {"latin small letter a", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-04E00", std::nullopt},
      {"HANGUL SYLLABLE GGA ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_character_by_name(c.name), c.code_point);
  }
}

}  // namespace
}  // namespace tawn::util
