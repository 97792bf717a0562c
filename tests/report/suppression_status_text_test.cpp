#include "report/suppression_status_text.h"

#include <gtest/gtest.h>

namespace tawn::report {
namespace {

using engine::RegionStatus;
using engine::RegionTermination;
using engine::SuppressionAudit;

TEST(SuppressionStatusTextTest, HeaderOnlyWithoutRegions) {
  SuppressionAudit audit;
  audit.files = 2;
  EXPECT_EQ(render_suppression_status_text(audit),
            "Suppression status\n"
            "Files: 2\n"
            "Total suppressions: 0\n"
            "Active suppressions: 0\n"
            "Stale suppressions: 0\n");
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
  EXPECT_EQ(render_suppression_status_text(audit),
            "Suppression status\n"
            "Files: 12345\n"
            "Total suppressions: 2\n"
            "Active suppressions: 1\n"
            "Stale suppressions: 1\n"
            "active: pkg/mod.py:3-9 (enable)\n"
            "stale: pkg/mod.py:12-EOF (eof)\n");
}

}  // namespace
}  // namespace tawn::report
