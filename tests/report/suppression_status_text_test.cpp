/*
 * Checks the plain-text suppression status against expected texts from a shared support header.
 * With no regions only the header is printed, and otherwise each region gets one line, in audit
 * order.
 */
#include "report/suppression_status_text.h"

#include <gtest/gtest.h>

#include "support/expected_texts.h"

namespace tawn::report {
namespace {

using engine::RegionStatus;
using engine::RegionTermination;
using engine::SuppressionAudit;

TEST(SuppressionStatusTextTest, HeaderOnlyWithoutRegions) {
  SuppressionAudit audit;
  audit.files = 2;
  EXPECT_EQ(render_suppression_status_text(audit), testing::empty_suppression_status(2));
}

TEST(SuppressionStatusTextTest, OneLinePerRegionInOrder) {
  SuppressionAudit audit;
  audit.files = 12345;
  audit.total = 2;
  audit.active = 1;
  audit.stale = 1;
  audit.regions = {
      {"pkg/mod.py", 9, 3, RegionTermination::Enable, RegionStatus::Active},
      {"pkg/mod.py", std::nullopt, 12, RegionTermination::Eof, RegionStatus::Stale},
  };
  // The expected text is built from the same file count, so the number passes through the same
  // path on both sides.
  EXPECT_EQ(render_suppression_status_text(audit), testing::mod_py_suppression_status(12345));
}

}  // namespace
}  // namespace tawn::report
