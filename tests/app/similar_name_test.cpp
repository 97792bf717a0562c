/*
 * Tests jaro_winkler_similarity on known pairs, in both argument orders because the score must not
 * depend on order. It also tests most_similar, which returns the closest candidate when it clears
 * a threshold and nothing otherwise.
 */
#include "app/similar_name.h"

#include <gtest/gtest.h>

namespace tawn::app {
namespace {

TEST(SimilarName, JaroWinklerMatchesKnownValues) {
  struct Case {
    const char* a;
    const char* b;
    double similarity;
  };
  const Case cases[] = {
      {"MARTHA", "MARHTA", 0.9611},
      {"DWAYNE", "DUANE", 0.84},
      {"DIXON", "DICKSONX", 0.8133},
      {"json", "json", 1.0},
      {"abc", "xyz", 0.0},
      {"", "json", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.a} + " " + c.b);
    // Scores are compared within 1e-4. An empty string, or no characters in common, gives 0.
    EXPECT_NEAR(jaro_winkler_similarity(c.a, c.b), c.similarity, 1e-4);
    EXPECT_NEAR(jaro_winkler_similarity(c.b, c.a), c.similarity, 1e-4);
  }
}

TEST(SimilarName, PicksTheBestNameAboveTheThreshold) {
  const std::vector<std::string> names = {"hidden", "no-hidden", "json"};
  EXPECT_EQ(most_similar("hiden", names), std::optional<std::string>{"hidden"});
  EXPECT_EQ(most_similar("no-hiden", names), std::optional<std::string>{"no-hidden"});
  // No candidate clears the threshold, so there is no suggestion.
  EXPECT_EQ(most_similar("zzzz", names), std::nullopt);
  // Both candidates score the same against "abcd", and the earlier one in the list is returned.
  EXPECT_EQ(most_similar("abcd", {"abcx", "abcy"}), std::optional<std::string>{"abcx"});
}

}  // namespace
}  // namespace tawn::app
