#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

// Names holding control characters exist only on POSIX: Windows refuses them in file names.
#ifndef _WIN32
namespace tawn {
namespace {

using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// A name that sets a terminal's title, one that would start a Markdown heading and overwrite a
// terminal line, one that clears the screen, and the forms they show as.
constexpr std::string_view kTitle = "e\x1b]0;T\x07.py";
constexpr std::string_view kTitleShown = "e\\u{1b}]0;T\\u{7}.py";
constexpr std::string_view kHeading = "n\n## injected\r.py";
constexpr std::string_view kHeadingShown = "n\\n## injected\\r.py";
constexpr std::string_view kClear = "r\x1b[2J.py";
constexpr std::string_view kClearShown = "r\\u{1b}[2J.py";

std::string cat(std::string_view a, std::string_view b, std::string_view c = {}) {
  return std::string(a).append(b).append(c);
}

// `ok/` holds one duplicate group between the first two names and a suppression region in the
// first; the third, at the root, cannot be read.
class ControlNamesTest : public ::testing::Test {
 protected:
  ControlNamesTest() {
    tree_.write(cat("ok/", kTitle), cat(e2e::kAlpha, "x = 1\n# tawn: disable\ny = 2\n"));
    tree_.write(cat("ok/", kHeading), e2e::kBeta);
    tree_.write(kClear, "name = '\xff'\n");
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

// No control character but the line feed ends up in `text`, and no line starts a heading.
void expect_no_raw_controls(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7F) << "byte " << int{b} << " in\n" << text;
  }
  EXPECT_EQ(text.find("\n## injected"), std::string::npos) << text;
}

TEST_F(ControlNamesTest, EveryTextThatShowsANameEscapesItsControls) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;  // in standard output or standard error
  };
  const std::string read_error =
      "error: failed to read " + root() + "/" + cat(kClearShown, ": file is not valid UTF-8\n");
  const Case cases[] = {
      {"text report",
       {"ok"},
       cat("\n  ", kTitleShown, ":2-5\n") + cat("  ", kHeadingShown, ":2-5\n\n")},
      {"hotspots", {"ok"}, cat("│ ", kHeadingShown, " │      1 │")},
      {"markdown", {"--format", "markdown", "ok"}, cat("\n### `", kHeadingShown, ":2-5`\n")},
      {"file list", {"--list-files", "ok"}, cat(kTitleShown, "\n", kHeadingShown) + "\n"},
      {"explain", {"--explain-path", cat("ok/", kTitle)}, cat("\nPath: ok/", kTitleShown, "\n")},
      {"suppression status", {"--suppression-status", "ok"}, cat("stale: ", kTitleShown, ":7-EOF")},
      {"error line", {std::string(kClear)}, read_error},
      {"keep going", {"--keep-going", std::string(kClear), "ok"}, read_error},
      {"markdown error item",
       {"--keep-going", "--format", "markdown", std::string(kClear), "ok"},
       cat("\n- `", kClearShown, "`: failed to read ") + root() + "/" +
           cat(kClearShown, ": file is not valid UTF-8\n")},
      {"show config", {"--show-config", "--exclude", "x\x1b.py"}, "\nExclude:\n  x\\u{1b}.py\n"},
      {"usage error", {"--x\x1b[2J"}, "error: unknown option '--x\\u{1b}[2J'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = scan(c.args);
    expect_no_raw_controls(result.out);
    expect_no_raw_controls(result.err);
    EXPECT_NE((result.out + result.err).find(c.expected), std::string::npos)
        << result.out << result.err;
  }
}

TEST_F(ControlNamesTest, ReportFilesAndBaselineStatusEscapeTheirControls) {
  ASSERT_EQ(scan({"--report", "text=r.txt", "--report", "markdown=r.md", "ok"}).exit_code, 1);
  const std::string text = read_file(tree_.path("r.txt"));
  expect_no_raw_controls(text);
  EXPECT_NE(text.find(cat("\n  ", kTitleShown, ":2-5\n")), std::string::npos) << text;
  expect_no_raw_controls(read_file(tree_.path("r.md")));

  ASSERT_EQ(scan({"--write-baseline", "b.json", "ok"}).exit_code, 0);
  const ProcessResult status = scan({"--baseline-status", "b.json", "ok"});
  expect_no_raw_controls(status.out);
  EXPECT_NE(status.out.find(cat("\n  ", kHeadingShown, ": accepted 1,")), std::string::npos)
      << status.out;
}

TEST_F(ControlNamesTest, JsonKeepsTheNamesAsTheyAre) {
  const ProcessResult result = scan({"--json", "--list-files", "ok"});
  EXPECT_EQ(result.out, "[\n  \"e\\u001b]0;T\\u0007.py\",\n  \"n\\n## injected\\r.py\"\n]\n");
}

}  // namespace
}  // namespace tawn
#endif
