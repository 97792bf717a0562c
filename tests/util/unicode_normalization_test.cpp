/*
 * Checks normalize_nfkc and canonical_combining_class against fixed answers: compatibility forms
 * map to plain ones, combining marks are put in class order before composing, and composition
 * stops at an excluded pair or a blocking starter.
 */
#include "util/unicode_normalization.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::util {
namespace {

// Fixed answers, so that every build (Windows too, where ICU is absent) checks its tables.
TEST(UnicodeNormalizationTest, NfkcDecomposesReordersAndComposes) {
  struct Case {
    const char* name;
    std::u32string text;
    std::u32string nfkc;
  };
  // In "marks reorder by class", U+0323 of class 220 moves ahead of U+0301 of class 230 and
  // composes with 'a' into U+1EA1, leaving U+0301 after it.
  const std::vector<Case> cases = {
      {"ascii", U"abc", U"abc"},
      {"ligature", U"\uFB01", U"fi"},
      {"full width", U"\uFF21", U"A"},
      {"combining acute composes", U"e\u0301", U"\u00E9"},
      {"marks reorder by class", U"a\u0301\u0323", U"\u1EA1\u0301"},
      {"ohm sign is omega", U"\u2126", U"\u03A9"},
      {"jamo compose to a syllable", U"\u1100\u1161\u11A8", U"\uAC01"},
      {"excluded composition stays apart", U"\u0915\u093C", U"\u0915\u093C"},
      {"a starter blocks composition", U"A\u0062\u030A", U"Ab\u030A"},
      {"superscript digit", U"x\u00B2", U"x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_nfkc(c.text), c.nfkc);
  }
  EXPECT_EQ(canonical_combining_class(U'\u0301'), 230);
  EXPECT_EQ(canonical_combining_class(U'\u0323'), 220);
  EXPECT_EQ(canonical_combining_class(U'a'), 0);
}

}  // namespace
}  // namespace tawn::util
