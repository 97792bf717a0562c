/*
 * Checks the JSON form of a suppression audit byte for byte. It pins the two-space indentation and
 * member order, the schema and tool version header, the analysis settings echoed back, the summary
 * counts, and one object per region. The first test sets settings away from their defaults and
 * adds two regions, one of them without an end. The second leaves the audit at its defaults,
 * showing the default settings and empty arrays printed as [] on one line.
 */
#include "report/suppression_status_json.h"

#include <gtest/gtest.h>

namespace tawn::report {
namespace {

using engine::RegionStatus;
using engine::RegionTermination;

TEST(SuppressionStatusJsonTest, WholeDocumentWithRegions) {
  engine::SuppressionAudit audit;
  audit.analysis.exclude = {"build/", "gen_*.py"};
  audit.analysis.min_lines = 6;
  audit.analysis.ignore_docstrings = false;
  audit.analysis.same_file = false;
  audit.analysis.ignore_files = false;
  audit.files = 3;
  audit.total = 2;
  audit.active = 1;
  audit.stale = 1;
  // Each region initializer lists the end line before the start line, which is why 9 renders as
  // end_line and 3 as start_line. An end of std::nullopt renders as null, and the quotes in the
  // second path must come out escaped.
  audit.regions = {
      {"pkg/mod.py", 9, 3, RegionTermination::Enable, RegionStatus::Active},
      {"pkg/\"odd\".py", std::nullopt, 12, RegionTermination::Eof, RegionStatus::Stale},
  };
  auto text = render_suppression_status_json(audit);
  // has_value is asserted before the result is dereferenced below.
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool_version\": \"2.2.0-rc.1\",\n"
            "  \"files\": 3,\n"
            "  \"analysis\": {\n"
            "    \"min_lines\": 6,\n"
            "    \"ignore_comments\": true,\n"
            "    \"ignore_docstrings\": false,\n"
            "    \"ignore_imports\": true,\n"
            "    \"ignore_signatures\": true,\n"
            "    \"same_file\": false,\n"
            "    \"hidden\": false,\n"
            "    \"exclude\": [\n"
            "      \"build/\",\n"
            "      \"gen_*.py\"\n"
            "    ],\n"
            "    \"ignore_files\": false\n"
            "  },\n"
            "  \"summary\": {\n"
            "    \"total\": 2,\n"
            "    \"active\": 1,\n"
            "    \"stale\": 1\n"
            "  },\n"
            "  \"regions\": [\n"
            "    {\n"
            "      \"path\": \"pkg/mod.py\",\n"
            "      \"start_line\": 3,\n"
            "      \"end_line\": 9,\n"
            "      \"termination\": \"enable\",\n"
            "      \"status\": \"active\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"pkg/\\\"odd\\\".py\",\n"
            "      \"start_line\": 12,\n"
            "      \"end_line\": null,\n"
            "      \"termination\": \"eof\",\n"
            "      \"status\": \"stale\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(SuppressionStatusJsonTest, EmptyAuditHasEmptyContainers) {
  engine::SuppressionAudit audit;
  audit.files = 2;
  // Only files is set, so every other value shown comes from the defaults of the audit and its
  // analysis settings. Those defaults include min_lines 4 and every ignore flag true.
  auto text = render_suppression_status_json(audit);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool_version\": \"2.2.0-rc.1\",\n"
            "  \"files\": 2,\n"
            "  \"analysis\": {\n"
            "    \"min_lines\": 4,\n"
            "    \"ignore_comments\": true,\n"
            "    \"ignore_docstrings\": true,\n"
            "    \"ignore_imports\": true,\n"
            "    \"ignore_signatures\": true,\n"
            "    \"same_file\": true,\n"
            "    \"hidden\": false,\n"
            "    \"exclude\": [],\n"
            "    \"ignore_files\": true\n"
            "  },\n"
            "  \"summary\": {\n"
            "    \"total\": 0,\n"
            "    \"active\": 0,\n"
            "    \"stale\": 0\n"
            "  },\n"
            "  \"regions\": []\n"
            "}\n");
}

}  // namespace
}  // namespace tawn::report
