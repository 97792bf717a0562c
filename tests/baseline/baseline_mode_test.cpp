/*
 * Tests the baseline mode from detected groups through to the baseline file and the status report.
 * Each scan prepares in-memory files that hold the same four-line block, builds a corpus and
 * detects duplicates with a minimum of 4 lines. It then hands the groups and a BaselineScan view
 * to the function under test. The status tests share a fixture that records a.py and b.py in
 * SetUp, then scan other file sets against that record. Several tests compare the file's bytes
 * before and after a run to prove it was not rewritten. Failures are checked by their BaselineStep
 * and their exact message.
 */
#include "baseline/baseline_mode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseline/baseline_file.h"
#include "baseline/system_texts.h"
#include "engine/corpus.h"
#include "engine/detect.h"
#include "engine/prepared_fixture.h"
#include "support/temp_tree.h"
#include "util/quoted.h"

namespace tawn::baseline {
namespace {

using engine::DuplicateGroup;

// With the minimum of 4 passed to detection below, these four lines form one duplicate group once
// they appear in two or more files, and no group when they appear in only one.
const std::vector<std::string> kBlock = {"alpha = 1", "beta = 2", "gamma = 3", "delta = 4"};

// A detected scan over files named `names` (below `root`), each holding the same block.
struct Scan {
  // Owns the prepared files; the occurrences in groups refer to them by their index in
  // corpus.files.
  engine::Corpus corpus;
  std::vector<DuplicateGroup> groups;
  // The project root that the baseline paths are made relative to; the view passes it on as
  // project_root.
  std::filesystem::path root;

  // The same four normalization switches that the tests pass to load_baseline, so a baseline
  // written from this view loads without a settings mismatch.
  BaselineScan view() const { return BaselineScan{corpus.files, {true, true, true, false}, root}; }
};

// The file contents come from kBlock rather than from disk, so root need not exist; the /elsewhere
// scan relies on this.
Scan scan_of(const std::filesystem::path& root, const std::vector<std::string>& names) {
  std::vector<engine::PreparedFile> files;
  for (const std::string& name : names) {
    files.push_back(test::make_prepared((root / name).string(), kBlock));
  }
  // groups starts empty and is filled only after the corpus is in place, because detection reads
  // scan.corpus.
  Scan scan{*engine::build_corpus(std::move(files)), {}, root};
  scan.groups = *engine::detect_duplicates(scan.corpus, 4, true);
  return scan;
}

// Files sit at two depths to show that the stored paths are relative to the root and use "/"
// between components.
TEST(WriteCurrentBaseline, WritesTheBaselineOfEveryDetectedGroup) {
  testing::TempTree tree;
  const Scan scan = scan_of(tree.root(), {"a.py", "pkg/b.py"});
  ASSERT_EQ(scan.groups.size(), 1u);
  const auto path = tree.path("baseline.json");
  ASSERT_TRUE(write_current_baseline(scan.view(), scan.groups, path, {}));
  auto loaded = load_baseline(path, {true, true, true, false});
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->groups.size(), 1u);
  // One occurrence per file; "a.py" comes before "pkg/b.py" in the stored list.
  const std::vector<BaselinePathCount> paths = {{"a.py", 1}, {"pkg/b.py", 1}};
  EXPECT_EQ(loaded->groups[0].occurrences, paths);
  EXPECT_EQ(loaded->groups[0].lines, 4u);
}

// Covers both failing steps: Build when a source path cannot be made relative to the root, and
// Write when the target cannot be created.
TEST(WriteCurrentBaseline, NamesTheFailedStep) {
  testing::TempTree tree;
  const Scan outside = scan_of("/elsewhere", {"a.py", "b.py"});
  BaselineScan view = outside.view();
  // Only the root changes, so both files under /elsewhere fall outside it; the message names the
  // first of them, a.py.
  view.project_root = tree.root();
  auto built = write_current_baseline(view, outside.groups, tree.path("b.json"), {});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().code, BaselineStep::Build);
  EXPECT_EQ(built.error().message,
            "source path " + util::quoted_path(std::filesystem::path("/elsewhere") / "a.py") +
                " is outside project root " + util::quoted_path(tree.root()));

  const Scan scan = scan_of(tree.root(), {"a.py", "b.py"});
  // The directory "missing" is never created, so the write fails with the system's own text for a
  // missing directory.
  const auto nowhere = tree.path("missing/b.json");
  auto written = write_current_baseline(scan.view(), scan.groups, nowhere, {});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, BaselineStep::Write);
  EXPECT_EQ(
      written.error().message,
      "failed to write baseline " + util::quoted_path(nowhere) + ": " + missing_directory_text());
}

class BaselineStatusRun : public ::testing::Test {
 protected:
  // Records the block in a.py and b.py.
  void SetUp() override {
    const Scan recorded = scan_of(tree_.root(), {"a.py", "b.py"});
    ASSERT_TRUE(write_current_baseline(recorded.view(), recorded.groups, path_, {}));
    // Kept byte for byte so tests can show that a run left the recorded file untouched.
    recorded_text_ = testing::read_file(path_);
  }

  // The request is taken by value so the helper can point it at the fixture's file and widen an
  // empty scope before the call.
  Result<BaselineStatusOutput, BaselineStep> run(const std::vector<std::string>& names,
                                                 BaselineStatusRequest request) {
    const Scan scan = scan_of(tree_.root(), names);
    request.path = path_;
    // An empty path list means the whole project. A test that sets paths gets a partial scope,
    // which a prune must refuse.
    if (request.scope.paths.empty()) {
      request.scope.whole_project = true;  // each run but a partial one scans the whole tree
    }
    return run_baseline_status(scan.view(), scan.groups, request);
  }

  testing::TempTree tree_;
  // Declared after tree_ because its initializer calls tree_.path; members are initialized in
  // declaration order.
  std::filesystem::path path_ = tree_.path("baseline.json");
  std::string recorded_text_;
};

// The recorded group holds a.py and b.py. A third copy in c.py adds one active occurrence. With
// only a.py, the block has no duplicate, no group is detected, and both recorded occurrences turn
// stale. Stale alone exits 0 unless fail_on_stale is set.
TEST_F(BaselineStatusRun, ExitCodeFollowsActiveAndStaleCounts) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    bool fail_on_stale;
    std::string totals;
    int exit_code;
  } cases[] = {
      {"unchanged",
       {"a.py", "b.py"},
       false,
       "Accepted occurrences: 2\nActive occurrences: 0\n"
       "Stale occurrences: 0\n",
       0},
      {"new occurrence",
       {"a.py", "b.py", "c.py"},
       true,
       "Accepted occurrences: 2\n"
       "Active occurrences: 1\n"
       "Stale occurrences: 0\n",
       1},
      {"gone occurrences",
       {"a.py"},
       false,
       "Accepted occurrences: 0\nActive occurrences: 0\n"
       "Stale occurrences: 2\n",
       0},
      {"gone occurrences under fail-on-stale",
       {"a.py"},
       true,
       "Accepted occurrences: 0\n"
       "Active occurrences: 0\n"
       "Stale occurrences: 2\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are scope, prune, format and fail_on_stale; no case prunes.
    auto output = run(c.files, {{}, false, StatusFormat::Text, c.fail_on_stale});
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_TRUE(output->text.starts_with("Baseline status\n" + c.totals)) << output->text;
    EXPECT_EQ(output->exit_code, c.exit_code);
  }
  // A run without prune never rewrites the baseline, whatever the counts.
  EXPECT_EQ(testing::read_file(path_), recorded_text_);
}

TEST_F(BaselineStatusRun, JsonFormat) {
  auto output = run({"a.py", "b.py"}, {{}, false, StatusFormat::Json, false});
  ASSERT_TRUE(output);
  // Only the head and the tail are checked; the group entries between them are tested in the
  // status renderer's own tests.
  EXPECT_TRUE(output->text.starts_with("{\n  \"schema_version\": 1,\n  \"groups\": [\n"));
  EXPECT_TRUE(output->text.ends_with(
      "  \"summary\": {\n    \"accepted\": 2,\n    \"active\": 0,\n    \"stale\": 0\n  }\n}"));
}

TEST_F(BaselineStatusRun, PruneRewritesOnlyWhenStaleDebtWasRemoved) {
  // Nothing stale: not rewritten, even though the file is not in canonical form.
  auto canonical = load_baseline(path_, {true, true, true, false});
  ASSERT_TRUE(canonical);
  // The same group in array form, with b.py listed before a.py. The fingerprint is copied from the
  // loaded file so that the group still matches the scan.
  const std::string array_form = "[1, [true, true, true, false], [[\"" +
                                 canonical->groups[0].fingerprint +
                                 "\", 4, [[\"b.py\", 1], [\"a.py\", 1]]]]]";
  tree_.write("baseline.json", array_form);
  // Prune is on but nothing is stale, so the file keeps its non-canonical bytes.
  auto kept = run({"a.py", "b.py"}, {{}, true, StatusFormat::Text, false});
  ASSERT_TRUE(kept);
  EXPECT_EQ(testing::read_file(path_), array_form);

  // b.py's occurrence is gone: the file loses it, and the status still shows it as stale.
  auto pruned = run({"a.py", "c.py"}, {{}, true, StatusFormat::Text, false});
  ASSERT_TRUE(pruned) << pruned.error().message;
  EXPECT_NE(pruned->text.find("  b.py: accepted 0, active 0, stale 1\n"), std::string::npos);
  EXPECT_NE(pruned->text.find("  c.py: accepted 0, active 1, stale 0\n"), std::string::npos);
  EXPECT_EQ(pruned->exit_code, 1);
  auto after = load_baseline(path_, {true, true, true, false});
  ASSERT_TRUE(after);
  ASSERT_EQ(after->groups.size(), 1u);
  // Pruning only removes entries: c.py's new occurrence is not added to the file.
  EXPECT_EQ(after->groups[0].occurrences, (std::vector<BaselinePathCount>{{"a.py", 1}}));

  // Nothing left of the group: the file keeps an empty group list.
  ASSERT_TRUE(run({"c.py", "d.py"}, {{}, true, StatusFormat::Text, false}));
  EXPECT_TRUE(testing::read_file(path_).ends_with("\"groups\": []\n}"));
}

TEST_F(BaselineStatusRun, PruneOfPartOfTheProjectIsRefusedBeforeTheFileIsTouched) {
  BaselineStatusRequest request{{}, true, StatusFormat::Text, false};
  // a.py is covered but b.py, still in the recorded file, is not, so a prune could not tell a gone
  // occurrence from an unscanned one.
  request.scope.paths = {"a.py", "pkg"};
  auto refused = run({"a.py"}, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, BaselineStep::Prune);
  EXPECT_EQ(refused.error().message,
            "baseline path \"b.py\" lies outside the scanned paths; --prune-baseline needs a scan "
            "of the whole project");
  // The refusal comes before any write, so the recorded bytes survive.
  EXPECT_EQ(testing::read_file(path_), recorded_text_);

  // A status of part of the project is still given; only a prune would lose the rest.
  request.prune = false;
  EXPECT_TRUE(run({"a.py"}, request));
}

TEST(ScanScope, CoversItsPathsAndWhatLiesBelowThemByWholeComponents) {
  // Coverage is by whole path components. "a.pyi" is not under "a.py", "pkg2/x.py" is not under
  // "pkg", and "deep/x.py" is not under "deep/er".
  const ScanScope scope{false, {"a.py", "pkg", "deep/er"}};
  for (const char* covered : {"a.py", "pkg/x.py", "pkg/sub/y.py", "deep/er/z.py"}) {
    EXPECT_TRUE(scope_covers(scope, covered)) << covered;
  }
  for (const char* outside : {"a.pyi", "pk/x.py", "pkg2/x.py", "deep/x.py", "b.py"}) {
    EXPECT_FALSE(scope_covers(scope, outside)) << outside;
  }
  // A whole-project scope covers every path, whatever its list holds.
  EXPECT_TRUE(scope_covers(ScanScope{true, {}}, "anything.py"));
}

TEST_F(BaselineStatusRun, LoadFailuresNameTheLoadStep) {
  // Valid JSON but lacking the version field, so the failure belongs to the Load step and carries
  // the parser's position.
  tree_.write("baseline.json", "{}");
  auto output = run({"a.py", "b.py"}, {{}, true, StatusFormat::Text, false});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().code, BaselineStep::Load);
  EXPECT_EQ(output.error().message,
            "failed to parse baseline " + util::quoted_path(path_) +
                ": missing field `version` at line 1 column 2");
}

TEST(ApplyActiveBaseline, KeepsOnlyGroupsWithNewOccurrences) {
  testing::TempTree tree;
  const auto path = tree.path("baseline.json");
  const Scan recorded = scan_of(tree.root(), {"a.py", "b.py"});
  ASSERT_TRUE(write_current_baseline(recorded.view(), recorded.groups, path, {}));

  const Scan same = scan_of(tree.root(), {"a.py", "b.py"});
  // Every detected occurrence is already recorded, so no group remains active.
  auto accepted = apply_active_baseline(same.view(), same.groups, path);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->empty());

  const Scan grown = scan_of(tree.root(), {"a.py", "b.py", "c.py"});
  auto active = apply_active_baseline(grown.view(), grown.groups, path);
  ASSERT_TRUE(active);
  // The whole grown group is returned as detected, with all three occurrences and not only the new
  // one.
  EXPECT_EQ(*active, grown.groups);

  BaselineScan other_switches = same.view();
  // Changing one switch makes the recorded settings differ from the scan's, which the load
  // refuses.
  other_switches.normalization.ignore_docstrings = false;
  auto mismatch = apply_active_baseline(other_switches, same.groups, path);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().code, BaselineStep::Load);
  EXPECT_TRUE(mismatch.error().message.starts_with(
      "baseline normalization settings do not match current settings"));
}

}  // namespace
}  // namespace tawn::baseline
