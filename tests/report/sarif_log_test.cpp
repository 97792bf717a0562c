/*
 * Checks the SARIF renderer in two ways: against a full inline log and a stored golden file, and
 * rule by rule. The rules are refusal of incomplete reports, leaving out optional members, the
 * wording of each result message, percent-encoding of artifact paths on each platform, and whether
 * an outside JSON parser accepts the output. Most tests start from samples::two_file_report, whose
 * flag decides whether locations carry source text. Each then changes one field, so the effect on
 * the output is seen alone. render_or_fail turns a rendering error into a test failure but still
 * returns a string, so the comparison that follows still runs.
 */
#include "report/sarif_log.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/sample_reports.h"
#include "support/golden.h"
#include "support/temp_tree.h"

namespace tawn::report {
namespace {

// Records a failure carrying the renderer's own message, then returns an empty string. The
// caller's EXPECT_EQ therefore still runs and shows the mismatch instead of stopping the test.
std::string render_or_fail(const Report& report) {
  auto rendered = render_sarif_report(report);
  EXPECT_TRUE(rendered) << rendered.error().message;
  // The value is moved out of the result. The empty fallback is only reached after the failure
  // recorded above.
  return rendered ? std::move(rendered).value() : std::string();
}

// clang-format off
constexpr const char* kTwoFileLogWithSource = R"({
  "version": "2.1.0",
  "$schema": "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json",
  "runs": [
    {
      "tool": {
        "driver": {
          "name": "Tawn",
          "version": "2.2.0-rc.1",
          "rules": [
            {
              "id": "DUP001",
              "shortDescription": {
                "text": "Duplicate code"
              }
            }
          ]
        }
      },
      "results": [
        {
          "ruleId": "DUP001",
          "message": {
            "text": "4 duplicated lines across 3 occurrences in 2 files"
          },
          "partialFingerprints": {
            "tawnFindingFingerprint/v1": "tawn-finding-v1:sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
          },
          "locations": [
            {
              "physicalLocation": {
                "artifactLocation": {
                  "uri": "app/mod%20%C3%A4.py"
                },
                "region": {
                  "startLine": 3,
                  "endLine": 7,
                  "snippet": {
                    "text": "    total = 0\n    for item in items:\n\n        total += item\n    return total"
                  }
                }
              }
            }
          ],
          "relatedLocations": [
            {
              "physicalLocation": {
                "artifactLocation": {
                  "uri": "app/mod%20%C3%A4.py"
                },
                "region": {
                  "startLine": 20,
                  "endLine": 24,
                  "snippet": {
                    "text": "    total = 0\n    for item in items:\n\n        total += item\n    return total"
                  }
                }
              }
            },
            {
              "physicalLocation": {
                "artifactLocation": {
                  "uri": "app/util.py"
                },
                "region": {
                  "startLine": 9998,
                  "endLine": 10002,
                  "snippet": {
                    "text": "    total = 0\n    for item in items:\n\n        total += item\n    return total"
                  }
                }
              }
            }
          ],
          "properties": {
            "lines": 4,
            "context": "executable",
            "scope": "function",
            "occurrences": 3,
            "files": 2,
            "distribution": "hybrid"
          }
        },
        {
          "ruleId": "DUP001",
          "message": {
            "text": "1 duplicated line across 2 occurrences in 1 file"
          },
          "partialFingerprints": {
            "tawnFindingFingerprint/v1": "tawn-finding-v1:sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
          },
          "locations": [
            {
              "physicalLocation": {
                "artifactLocation": {
                  "uri": "app/util.py"
                },
                "region": {
                  "startLine": 1,
                  "endLine": 1,
                  "snippet": {
                    "text": "NAMES = [\"`a`\", \"```b\"]"
                  }
                }
              }
            }
          ],
          "relatedLocations": [
            {
              "physicalLocation": {
                "artifactLocation": {
                  "uri": "app/util.py"
                },
                "region": {
                  "startLine": 9,
                  "endLine": 9,
                  "snippet": {
                    "text": "NAMES = [\"`a`\", \"```b\"]"
                  }
                }
              }
            }
          ],
          "properties": {
            "lines": 1,
            "context": "declarative",
            "scope": "module",
            "occurrences": 2,
            "files": 1,
            "distribution": "same-file"
          }
        }
      ]
    }
  ]
})";

// clang-format on

TEST(SarifLogTest, TwoFilesWithSource) {
  EXPECT_EQ(render_or_fail(samples::two_file_report(true)), kTwoFileLogWithSource);
}

// A report with no findings is compared with a stored golden file, which still names the tool but
// holds no results.
TEST(SarifLogTest, CleanReportHasToolAndNoResults) {
  EXPECT_EQ(render_or_fail(samples::clean_report()), testing::golden("sarif/clean.sarif"));
}

// Two reports must be refused: one built incomplete, and a full report with findings whose
// complete flag is cleared afterwards. This shows that the flag decides on its own, whether or not
// findings exist.
TEST(SarifLogTest, IncompleteReportIsRefused) {
  Report with_findings = samples::two_file_report(true);
  with_findings.complete = false;
  for (const Report& report : {samples::incomplete_report(), with_findings}) {
    const auto rendered = render_sarif_report(report);
    // ASSERT leaves the test before error() is read from a result that holds a value.
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().code, SarifErrorCode::IncompleteReport);
    // format_sarif_error turns the error code into the message a user sees, and that message is
    // pinned here.
    EXPECT_EQ(format_sarif_error(rendered.error()), "cannot render SARIF for an incomplete report");
  }
}

// Without source no region has a snippet, and a single-location result has no
// relatedLocations member at all (not an empty array).
TEST(SarifLogTest, OptionalMembersAreLeftOut) {
  // Passing false means no location carries source, so no region may get a snippet.
  Report report = samples::two_file_report(false);
  // Cutting the second finding down to one location leaves it with nothing to relate, which must
  // drop relatedLocations entirely.
  report.findings[1].locations.resize(1);
  // With a null callback and exceptions turned off, invalid JSON parses to a discarded value
  // instead of throwing, and the next line checks for that.
  const nlohmann::json log = nlohmann::json::parse(render_or_fail(report), nullptr, false);
  ASSERT_FALSE(log.is_discarded());
  const nlohmann::json& results = log["runs"][0]["results"];
  ASSERT_EQ(results.size(), 2u);
  // The first finding keeps its three locations: one primary and two related.
  EXPECT_EQ(results[0]["relatedLocations"].size(), 2u);
  EXPECT_FALSE(results[1].contains("relatedLocations"));
  for (const nlohmann::json& result : results) {
    const nlohmann::json& region = result["locations"][0]["physicalLocation"]["region"];
    // Without source, a primary region holds only startLine and endLine. dump() prints the region
    // when the check fails.
    EXPECT_EQ(region.size(), 2u) << region.dump();
    // value() falls back to an empty array, so for the result without relatedLocations the inner
    // loop runs zero times instead of reading a missing member.
    for (const nlohmann::json& related :
         result.value("relatedLocations", nlohmann::json::array())) {
      EXPECT_FALSE(related["physicalLocation"]["region"].contains("snippet"));
    }
  }
}

// Lines and files switch between singular and plural with their count, but the third case shows
// that "occurrences" stays plural even at 1.
TEST(SarifLogTest, ResultMessage) {
  struct Case {
    std::uint32_t lines;
    std::uint32_t occurrences;
    std::uint32_t files;
    const char* expected;
  };
  const Case cases[] = {
      {1, 2, 1, "1 duplicated line across 2 occurrences in 1 file"},
      {4, 3, 2, "4 duplicated lines across 3 occurrences in 2 files"},
      {12, 1, 1, "12 duplicated lines across 1 occurrences in 1 file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Copies a real finding so its locations and other fields stay valid, then overrides only the
    // three counts under test.
    Finding finding = samples::two_file_report(false).findings[0];
    finding.lines = c.lines;
    finding.occurrences = c.occurrences;
    finding.files = c.files;
    // build_sarif_result is called directly, so the message is checked without rendering a whole
    // log.
    EXPECT_EQ(build_sarif_result(finding).message, c.expected);
  }
}

TEST(SarifLogTest, ArtifactUri) {
  struct Case {
    const char* path;
    const char* uri;
  };
  // The shared cases percent-encode byte by byte. Spaces, non-ASCII bytes, '+', ':', '#', '?' and
  // other reserved marks are encoded, and '%' itself becomes %25, so a name that already looks
  // encoded is not taken as encoded. '/' stays a separator, and an empty path gives an empty uri.
  std::vector<Case> cases = {
      {"a b.py", "a%20b.py"},
      {"\xC3\xA4.py", "%C3%A4.py"},
      {"c++/x:y%z.py", "c%2B%2B/x%3Ay%25z.py"},
      {"rel/abs/x.py", "rel/abs/x.py"},
      {"#?&=@[]'!", "%23%3F%26%3D%40%5B%5D%27%21"},
      {"", ""},
  };
#ifndef _WIN32
  // A backslash is a name's own character here, and a drive means nothing, so its colon is a
  // name's too.
  cases.insert(cases.end(),
               {{"src\\pkg\\mod.py", "src%5Cpkg%5Cmod.py"},
                {"b\\q.py", "b%5Cq.py"},
                {"C:\\work\\x.py", "C%3A%5Cwork%5Cx.py"},
                {"/abs/~user/A-Z_0.9.pyi", "file:///abs/~user/A-Z_0.9.pyi"},
                {"/outside root/\xC3\xA4%.py", "file:///outside%20root/%C3%A4%25.py"},
                {"/", "file:///"}});
#else
  cases.insert(cases.end(),
               {{"src\\pkg\\mod.py", "src/pkg/mod.py"},
                {"C:\\work\\x.py", "file:///C:/work/x.py"},
                {"D:\\outside root\\\xC3\xA4%.py", "file:///D:/outside%20root/%C3%A4%25.py"},
                {"C:\\", "file:///C:/"}});
#endif
  for (const Case& c : cases) {
    // All cases share one loop, so the trace names the path in any failure.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(encode_artifact_uri(c.path), c.uri);
  }
}

#ifdef _WIN32
TEST(SarifLogTest, AbsoluteWindowsPathIsAFileUriWithItsDrive) {
  EXPECT_EQ(encode_artifact_uri("C:\\work dir\\x.py"), "file:///C:/work%20dir/x.py");
  EXPECT_EQ(encode_artifact_uri("pkg\\x.py"), "pkg/x.py");
}
#endif

// The log must be valid JSON for other tools, also when snippets hold quotes, control
// characters and non-ASCII text.
TEST(SarifLogTest, ParsesWithPythonJson) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body, so nothing below runs on Windows.
  GTEST_SKIP() << "python3 is a host program, which the Windows shell cannot start";
#endif
  // Starting python3 with an empty program first means an absent interpreter skips the test
  // instead of failing it.
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not available";
  }
  Report report = samples::two_file_report(true);
  // This source mixes an escaped quote, a tab, non-ASCII bytes, several control bytes and a
  // carriage return. The renderer has to escape the control characters, or a strict JSON parser
  // will refuse the string.
  report.findings[0].locations[0].source = "s = \"\\t\"\t# d\xC3\xA9j\xC3\xA0 \x01\x1f\x7f\r";
  testing::TempTree tree;
  // The log goes into a file so the parser can read it from redirected standard input.
  const auto file = tree.write("log.sarif", render_or_fail(report));
  // The path is wrapped in single quotes for the shell. An exit status of 0 means json.load raised
  // nothing.
  const std::string command = "python3 -c 'import json,sys; json.load(sys.stdin)' < '" +
                              file.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// A finding with no locations has no primary location for its result. Building one must abort with
// a message matching "at least one location" rather than return an error. The DeathTest suffix
// makes googletest run this suite before the others.
TEST(SarifLogDeathTest, FindingWithoutLocationIsABug) {
  Finding finding = samples::two_file_report(false).findings[0];
  finding.locations.clear();
  EXPECT_DEATH((void)build_sarif_result(finding), "at least one location");
}

}  // namespace
}  // namespace tawn::report
