/*
 * Tests audit_suppressions, which takes source files normalized in Audit mode, a
 * ConfigurationBlock and a root, and returns each region opened by a disable marker and closed by
 * an enable marker or the end of file. A region is marked active when duplicated code found under
 * the block's min_lines and same_file settings falls inside it, and stale otherwise. The cases fix
 * which lines a region covers, how repeated markers behave, the sort order and shown paths, the
 * counts and echoed configuration, and how corpus and detection errors come back with their
 * messages.
 */
#include "engine/suppression_audit.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/normalize.h"

namespace tawn::engine {

// Declared in the engine namespace rather than the unnamed one so that googletest finds it by
// argument-dependent lookup and prints a mismatched region as status, path, line range and
// termination, with EOF for a region that has no end line.
void PrintTo(const SuppressionRegion& region, std::ostream* out) {
  *out << region_status_name(region.status) << " " << region.path << ":" << region.start_line << "-"
       << (region.end_line ? std::to_string(*region.end_line) : "EOF") << " ("
       << region_termination_name(region.termination) << ")";
}

namespace {

struct Source {
  std::filesystem::path path;
  const char* text;
};

// Every source is normalized with all four options on; a source that fails records a test failure
// and is left out, so the audit then sees fewer files than the case lists.
std::vector<PreparedFile> prepare_all(const std::vector<Source>& sources) {
  std::vector<PreparedFile> files;
  for (const auto& source : sources) {
    auto prepared = normalize_source(source.path,
                                     source.text,
                                     NormalizationOptions{true, true, true, true},
                                     NormalizeMode::Audit);
    EXPECT_TRUE(prepared.has_value()) << source.path;
    if (prepared) {
      files.push_back(std::move(prepared).value());
    }
  }
  return files;
}

// Only min_lines and same_file are set; every other field keeps its ConfigurationBlock default.
ConfigurationBlock block(std::uint32_t min_lines, bool same_file = true) {
  ConfigurationBlock analysis;
  analysis.min_lines = min_lines;
  analysis.same_file = same_file;
  return analysis;
}

SuppressionRegion enable_region(std::string path,
                                std::uint32_t start,
                                std::uint32_t end,
                                RegionStatus status) {
  // The braces take the end line before the start line, the reverse of this function's parameters.
  return {std::move(path), end, start, RegionTermination::Enable, status};
}

SuppressionRegion eof_region(std::string path, std::uint32_t start, RegionStatus status) {
  // A region closed by the end of file has no end line.
  return {std::move(path), std::nullopt, start, RegionTermination::Eof, status};
}

constexpr RegionStatus kActive = RegionStatus::Active;
constexpr RegionStatus kStale = RegionStatus::Stale;

// Four lines that also stand in /proj/other.py, so they are duplicated whenever they are
// not suppressed.
constexpr const char* kBlock =
    "first = 1\n"
    "second = 2\n"
    "third = 3\n"
    "fourth = 4\n";
// With min_lines 4, any file holding these four lines in a row shares a duplicate with this one.
const Source kOther{"/proj/other.py", kBlock};

struct Case {
  const char* name;
  std::vector<Source> sources;
  ConfigurationBlock analysis;
  std::vector<SuppressionRegion> regions;
};

TEST(SuppressionAuditTest, ClassifiesRegions) {
  // The boundary cases show that a region covers the lines after its disable marker through its
  // enable marker: an occurrence ending on the disable line leaves it stale, while one starting on
  // the enable line makes it active. Expected paths are relative to /proj, or unchanged outside
  // it, and sort by their text, so A.py comes before a.py and a.py before a/b.py, then by start
  // line within a file.
  const Case cases[] = {
      {"no markers, no regions", {{"/proj/a.py", "x = 1\n"}, kOther}, block(4), {}},
      {"enable region around duplicated code is active",
       {{"/proj/a.py",
         "head = 0\n"
         "# tawn: disable\n"
         "first = 1\n"
         "second = 2\n"
         "third = 3\n"
         "fourth = 4\n"
         "# tawn: enable\n"},
        kOther},
       block(4),
       {enable_region("a.py", 2, 7, kActive)}},
      {"eof region around unique code is stale",
       {{"/proj/a.py", "a = 1\n# tawn: disable\nunique = 42\n"}, kOther},
       block(4),
       {eof_region("a.py", 2, kStale)}},
      {"one suppressed line of the block is enough",
       {{"/proj/a.py",
         "first = 1\n"
         "second = 2\n"
         "third = 3\n"
         "# tawn: disable\n"
         "fourth = 4\n"
         "# tawn: enable\n"
         "tail = 9\n"},
        kOther},
       block(4),
       {enable_region("a.py", 4, 6, kActive)}},
      {"repeated disable keeps the first start; a lone enable does nothing",
       {{"/proj/a.py",
         "# tawn: enable\n"
         "x = 1\n"
         "# tawn: disable\n"
         "y = 2\n"
         "# tawn: disable\n"
         "z = 3\n"
         "# tawn: enable\n"},
        kOther},
       block(4),
       {enable_region("a.py", 3, 7, kStale)}},
      {"occurrence ending on the disable line leaves the region stale",
       {{"/proj/a.py",
         "first = 1\n"
         "second = 2\n"
         "third = 3\n"
         "fourth = 4  # tawn: disable\n"
         "unique = 42\n"},
        kOther},
       block(4),
       {eof_region("a.py", 4, kStale)}},
      {"occurrence starting on the enable line makes the region active",
       {{"/proj/a.py",
         "# tawn: disable\n"
         "unique = 42\n"
         "first = 1  # tawn: enable\n"
         "second = 2\n"
         "third = 3\n"
         "fourth = 4\n"},
        kOther},
       block(4),
       {enable_region("a.py", 1, 3, kActive)}},
      {"region ending just before the occurrence is stale",
       {{"/proj/a.py",
         "# tawn: disable\n"
         "unique = 42\n"
         "# tawn: enable\n"
         "first = 1\n"
         "second = 2\n"
         "third = 3\n"
         "fourth = 4\n"},
        kOther},
       block(4),
       {enable_region("a.py", 1, 3, kStale)}},
      {"code repeated only in its own file is stale without same_file",
       {{"/proj/a.py",
         "first = 1\n"
         "second = 2\n"
         "third = 3\n"
         "fourth = 4\n"
         "middle = 0\n"
         "# tawn: disable\n"
         "first = 1\n"
         "second = 2\n"
         "third = 3\n"
         "fourth = 4\n"}},
       block(4, false),
       {eof_region("a.py", 6, kStale)}},
      {"the same file with same_file is active",
       {{"/proj/a.py",
         "first = 1\n"
         "second = 2\n"
         "third = 3\n"
         "fourth = 4\n"
         "middle = 0\n"
         "# tawn: disable\n"
         "first = 1\n"
         "second = 2\n"
         "third = 3\n"
         "fourth = 4\n"}},
       block(4, true),
       {eof_region("a.py", 6, kActive)}},
      {"a block shorter than min_lines is not a duplicate",
       {{"/proj/a.py", "# tawn: disable\nfirst = 1\nsecond = 2\nthird = 3\nfourth = 4\n"}, kOther},
       block(5),
       {eof_region("a.py", 1, kStale)}},
      {"regions sort by path text, then start, eof after enable",
       {{"/proj/a/b.py", "# tawn: disable\nq = 1\n"},
        {"/proj/a.py",
         "x = 1\n"
         "# tawn: disable\n"
         "y = 1\n"
         "# tawn: enable\n"
         "# tawn: disable\n"
         "z = 1\n"},
        {"/proj/A.py", "# tawn: disable\nw = 1\n# tawn: enable\n"}},
       block(4),
       {enable_region("A.py", 1, 3, kStale),
        enable_region("a.py", 2, 4, kStale),
        eof_region("a.py", 5, kStale),
        eof_region("a/b.py", 1, kStale)}},
      {"a file outside the root keeps its plain path",
       {{"/elsewhere/c.py", "# tawn: disable\nq = 1\n"}},
       block(4),
       {eof_region("/elsewhere/c.py", 1, kStale)}},
#ifndef _WIN32
      {"a name that is not UTF-8 shows its plain path with replacement",
       {{"/proj/b\xff.py", "# tawn: disable\nq = 1\n"}},
       block(4),
       {eof_region("/proj/b\uFFFD.py", 1, kStale)}},
#else  // a Windows name is not UTF-8 when it holds an unpaired surrogate
      {"a name that is not UTF-8 shows its plain path with replacement",
       {{L"/proj/b\xD800.py", "# tawn: disable\nq = 1\n"}},
       block(4),
       {eof_region("/proj/b\uFFFD.py", 1, kStale)}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case audits against the root /proj, which the expected relative paths assume.
    auto audit = audit_suppressions(prepare_all(c.sources), c.analysis, "/proj");
    ASSERT_TRUE(audit.has_value()) << audit.error().message;
    EXPECT_EQ(audit->regions, c.regions);
    // files counts every prepared source, including those without markers such as other.py.
    EXPECT_EQ(audit->files, c.sources.size());
    EXPECT_EQ(audit->total, c.regions.size());
    // Every region is counted as either active or stale.
    EXPECT_EQ(audit->active + audit->stale, audit->total);
  }
}

TEST(SuppressionAuditTest, CountsAndEchoesTheConfiguration) {
  ConfigurationBlock analysis = block(4);
  analysis.exclude = {"build/", "*.gen.py"};
  analysis.ignore_docstrings = false;
  analysis.hidden = true;
  analysis.ignore_files = false;
  const std::vector<Source> sources = {
      {"/proj/a.py",
       "# tawn: disable\n"
       "first = 1\n"
       "second = 2\n"
       "third = 3\n"
       "fourth = 4\n"
       "# tawn: enable\n"
       "# tawn: disable\n"
       "lonely = 1\n"
       "# tawn: enable\n"},
      {"/proj/b.py", "# tawn: disable\nalone = 2\n"},
      kOther,
      {"/proj/plain.py", "nothing = 0\n"},
  };
  // Only the first region of a.py encloses lines that also stand in other.py, so it is the one
  // active region; the second region of a.py and the end-of-file region of b.py are stale, while
  // plain.py and other.py add to the file count without adding regions.
  auto audit = audit_suppressions(prepare_all(sources), analysis, "/proj");
  ASSERT_TRUE(audit.has_value()) << audit.error().message;
  EXPECT_EQ(audit->files, 4u);
  EXPECT_EQ(audit->total, 3u);
  EXPECT_EQ(audit->active, 1u);
  EXPECT_EQ(audit->stale, 2u);
  // The configuration comes back whole, including the exclude patterns and flags set above.
  EXPECT_EQ(audit->analysis, analysis);
  EXPECT_EQ(audit->tool_version, "2.2.0-rc.1");
  EXPECT_EQ(audit->schema_version, 1u);
}

TEST(SuppressionAuditTest, AuditOfNoFilesIsEmpty) {
  // No files is a success with zero counts, not an error.
  auto audit = audit_suppressions({}, block(4), "/proj");
  ASSERT_TRUE(audit.has_value()) << audit.error().message;
  EXPECT_EQ(audit->files, 0u);
  EXPECT_EQ(audit->total, 0u);
  EXPECT_TRUE(audit->regions.empty());
}

TEST(SuppressionAuditTest, PassesOnCorpusAndDetectionErrors) {
  {
    // Two prepared files with the same path fail as CorpusError::DuplicatePath carried in the
    // error's code variant, and the message is exactly what format_audit_error gives for that
    // code.
    auto audit = audit_suppressions(
        prepare_all({{"/proj/a.py", "x = 1\n"}, {"/proj/a.py", "y = 1\n"}}), block(4), "/proj");
    ASSERT_FALSE(audit.has_value());
    ASSERT_TRUE(std::holds_alternative<Error<CorpusError>>(audit.error().code));
    EXPECT_EQ(std::get<Error<CorpusError>>(audit.error().code).code, CorpusError::DuplicatePath);
    EXPECT_EQ(format_audit_error(audit.error().code), audit.error().message);
    EXPECT_NE(audit.error().message.find("duplicate prepared file path"), std::string::npos);
  }
  {
    // min_lines 0 is refused as a detection error with the stated message.
    auto audit = audit_suppressions(prepare_all({kOther}), block(0), "/proj");
    ASSERT_FALSE(audit.has_value());
    ASSERT_TRUE(std::holds_alternative<Error<DetectError>>(audit.error().code));
    EXPECT_EQ(audit.error().message, "min-lines must be at least 1");
  }
}

TEST(SuppressionAuditTest, UnmappedOccurrenceMessage) {
  // The range end is the largest 32-bit value and must print in full as an unsigned number.
  const SuppressionAuditError error = UnmappedOccurrence{2, 7, 4294967295u};
  EXPECT_EQ(format_audit_error(error),
            "duplicate occurrence for file 2 at normalized range 7..4294967295 cannot be mapped "
            "to source lines");
}

}  // namespace
}  // namespace tawn::engine
