/*
 * Checks that each ExplainReason code from 0 to 9 serializes to its expected name and has its
 * expected rank.
 */
#include "engine/path_explanation.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::engine {
namespace {

TEST(ExplainReasons, RankOrderAndNames) {
  const std::vector<std::string> names = {"explicit-file",
                                          "explicit-directory",
                                          "discovered",
                                          "outside-scan-roots",
                                          "tawn-exclude",
                                          "ignore-file",
                                          "hidden",
                                          "unsupported-source-type",
                                          "symlink-directory",
                                          "symlink-traversal"};
  // Ranks follow the codes: the two explicit reasons and discovered share the top rank 6,
  // outside-scan-roots is lowest at 0, and both symlink reasons share 1.
  const int ranks[] = {6, 6, 6, 0, 2, 4, 3, 5, 1, 1};
  // Casting consecutive integers relies on the enum's values running from 0 to 9 in the order of
  // names.
  for (std::uint8_t code = 0; code < names.size(); ++code) {
    const auto reason = static_cast<ExplainReason>(code);
    EXPECT_EQ(serialize_explain_reason(reason), names[code]);
    EXPECT_EQ(explain_reason_rank(reason), ranks[code]);
  }
}

}  // namespace
}  // namespace tawn::engine
