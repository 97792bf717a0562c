/*
 * Runs the binary on a scratch tree whose source names are bytes that are not UTF-8, and checks
 * that any output naming such a file, on either stream or in a report file, is valid UTF-8. The
 * fixture builds the tree before each test, and scan runs the binary from the tree's root with
 * --no-config put first, so relative arguments resolve inside the tree and no configuration file
 * outside it shapes the run. The first test sweeps many output modes, the second compares whole
 * messages, and the third reads back report files written to disk.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/expected_texts.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"
#include "util/unicode.h"

// File names here are bytes that are not UTF-8, which only POSIX has: Windows names are UTF-16.
#ifndef _WIN32
namespace tawn {
namespace {

using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// File names that are bytes, not UTF-8, and the display text each shows as.
constexpr const char* kDuplicate = "d\xffup.py";
constexpr const char* kTruncated = "b\xe2\x82.py";
constexpr const char* kUnparsable = "bad\xfe.py";
constexpr const char* kUnreadable = "enc\xfd.py";
// How kUnreadable must appear in messages, compared whole in the second test.
constexpr const char* kUnreadableShown = "enc\xef\xbf\xbd.py";
constexpr const char* kSuppressed = "s\xff.py";
// Never written to the tree, so every option naming it fails on a name that is not UTF-8.
constexpr const char* kMissing = "gone\xff.py";
constexpr const char* kReplacement = "\xef\xbf\xbd";

// A tree whose every source has a name that is not UTF-8: `ok/` holds one duplicate group and
// a suppression region, the root adds a file that cannot be parsed and one that cannot be read.
class NonUtf8NamesTest : public ::testing::Test {
 protected:
  NonUtf8NamesTest() {
    // The same three files go in the root and in ok/: a scan of "ok" meets only these, while a
    // scan of the root also meets kUnparsable and kUnreadable, written below.
    for (const std::string dir : {"", "ok/"}) {
      tree_.write(dir + kDuplicate, e2e::kAlpha);
      tree_.write(dir + kTruncated, e2e::kBeta);
      // A suppression region between the disable and enable markers, for the --suppression-status
      // cases.
      tree_.write(dir + kSuppressed, "x = 1\n# tawn: disable\ny = 2\n# tawn: enable\n");
    }
    tree_.write(kUnparsable, "def (:\n");
    // The content itself is not valid UTF-8, so reading this file fails, as the second test
    // expects.
    tree_.write(kUnreadable, "name = '\xff'\n");
  }

  ProcessResult scan(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"--no-config"};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = tree_.root();
    return run_tawn(all, options);
  }

  std::string root() const { return tree_.root().string(); }

  TempTree tree_;
};

TEST_F(NonUtf8NamesTest, EveryOutputThatShowsANameIsValidUtf8) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // Cases without "ok" scan the whole root and so meet the two failing files: "first failure"
  // stops at the first, the others go on with --keep-going.
  const Case cases[] = {
      {"first failure", {"."}},
      {"text, keep going", {"--keep-going"}},
      {"text summary, keep going", {"--keep-going", "--summary-only"}},
      {"markdown, keep going", {"--keep-going", "--format", "markdown"}},
      {"json, keep going", {"--keep-going", "--json"}},
      {"sarif, keep going", {"--keep-going", "--format", "sarif"}},
      {"text", {"--show-source", "ok"}},
      {"markdown", {"--format", "markdown", "--show-source", "ok"}},
      {"sarif", {"--format", "sarif", "ok"}},
      {"json", {"--json", "--show-source", "ok"}},
      {"report write error", {"--report", "text=missing/r.txt", "ok"}},
      {"suppression status", {"--suppression-status", "ok"}},
      {"suppression status json", {"--suppression-status", "--json", "ok"}},
      {"suppression status failure", {"--suppression-status"}},
      {"explained file", {"--explain-path", std::string("ok/") + kDuplicate}},
      {"explained missing file", {"--explain-path", kMissing}},
      {"explained missing file json", {"--json", "--explain-path", kMissing}},
      {"file list", {"--list-files", "ok"}},
      {"focus error", {"--focus", kMissing, "ok"}},
      {"stdin path error", {"--stdin-path", kMissing, "ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = scan(c.args);
    EXPECT_TRUE(util::is_valid_utf8(result.out)) << result.out;
    EXPECT_TRUE(util::is_valid_utf8(result.err)) << result.err;
    // Without this a run that printed nothing would pass the two checks above.
    EXPECT_FALSE(result.out.empty() && result.err.empty());
  }
}

TEST_F(NonUtf8NamesTest, MessagesShowTheNameWithOneReplacementPerIllFormedSequence) {
  // Exit code 2 marks the failed read.
  const ProcessResult text = scan({kUnreadable});
  EXPECT_EQ(
      text.err,
      "error: failed to read " + root() + "/" + kUnreadableShown + ": file is not valid UTF-8\n");
  EXPECT_EQ(text.exit_code, 2);

  const ProcessResult parse = scan({kUnparsable});
  // Only the prefix is fixed; the parser's own detail follows it.
  EXPECT_TRUE(parse.err.starts_with("error: failed to prepare Python source: " + root() + "/bad" +
                                    kReplacement + ".py: "))
      << parse.err;

  // The name has no project-relative form, so the item carries the message alone.
  const ProcessResult markdown = scan({"--keep-going", "--format", "markdown", kUnreadable, "ok"});
  EXPECT_NE(markdown.out.find(testing::kMarkdownErrorsHeading + ("- failed to read " + root()) +
                              "/" + kUnreadableShown + ": file is not valid UTF-8\n\n"),
            std::string::npos)
      << markdown.out;
  EXPECT_EQ(markdown.exit_code, 2);
}

TEST_F(NonUtf8NamesTest, ReportFilesAreValidUtf8) {
  // A keep-going scan of the root is incomplete, hence exit code 2, yet the markdown, text and
  // JSON reports are still written.
  const ProcessResult result = scan({"--keep-going",
                                     "--report",
                                     "markdown=r.md",
                                     "--report",
                                     "text=r.txt",
                                     "--report",
                                     "json=r.json"});
  EXPECT_EQ(result.exit_code, 2);
  for (const char* file : {"r.md", "r.txt", "r.json"}) {
    SCOPED_TRACE(file);
    const std::string written = read_file(tree_.path(file));
    // An empty file would pass the UTF-8 check trivially.
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(util::is_valid_utf8(written)) << written;
  }
  // SARIF is scanned over "ok" alone, a complete scan, so its file is written; exit code 1 comes
  // with findings.
  EXPECT_EQ(scan({"--report", "sarif=r.sarif", "ok"}).exit_code, 1);
  EXPECT_TRUE(util::is_valid_utf8(read_file(tree_.path("r.sarif"))));
}

}  // namespace
}  // namespace tawn
#endif
