#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

class AnalysisErrorsTest : public ::testing::Test {
 protected:
  AnalysisErrorsTest() {
    tree_.write("pyproject.toml", "[tool.tawn]\nexclude = [\"generated/\"]\n");
    tree_.write("good.py", "x = 1\n");
  }

  ProcessResult scan(const std::vector<std::string>& args, RunOptions options = {}) const {
    options.cwd = tree_.root();
    return run_tawn(args, options);
  }

  // A failed scan prints only "error: MESSAGE" on standard error and exits with 2.
  void expect_error(const ProcessResult& result, const std::string& message) const {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }

  std::string root() const { return tree_.root().string(); }
  // The project root as found from the current directory: the search path "." made absolute
  // without resolving it.
  std::string search_root() const { return root() + "/."; }

  TempTree tree_;
};

TEST_F(AnalysisErrorsTest, UnreadableSourcesAreReadErrors) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"latin1.py", std::string("name = 'caf\xe9'\n")},
      {"binary.py",
       std::string("\x7f"
                   "ELF\x02\x01\x01\x00\x00\x00\xff\xfe\x00\x80",
                   14)},
      {"surrogate.py", std::string("s = '\xed\xa0\x80'\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = tree_.write(c.name, c.content);
    expect_error(scan({c.name}), "failed to read " + path.string() + ": file is not valid UTF-8");
    std::filesystem::remove(path);
  }
}

TEST_F(AnalysisErrorsTest, UnparsableSourcesAreParseErrorsWithoutCrashing) {
  const std::string deep =
      "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n";
  const std::string deep_list = "x = " + std::string(50000, '[') + std::string(50000, ']') + "\n";
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"syntax.py", "def broken(:\n    pass\n"},
      {"nul.py", std::string("x = 1\n\0\n", 8)},
      {"deep.py", deep},
      {"deep_list.py", deep_list},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = tree_.write(c.name, c.content);
    const ProcessResult result = scan({c.name});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 2);
    const std::regex expected("error: failed to prepare Python source: " + path.string() +
                              ": .+ at line [0-9]+, column [0-9]+\n");
    EXPECT_TRUE(std::regex_match(result.err, expected)) << result.err;
    std::filesystem::remove(path);
  }
}

TEST_F(AnalysisErrorsTest, JsonFormatPrintsTheErrorDocument) {
  tree_.write("latin1.py", std::string("name = 'caf\xe9'\n"));
  const ProcessResult result = scan({"--json", "latin1.py"});
  EXPECT_EQ(result.out,
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool_version\": \"2.2.0-rc.1\",\n"
            "  \"error\": {\n"
            "    \"kind\": \"read\",\n"
            "    \"message\": \"failed to read " +
                root() +
                "/latin1.py: file is not valid UTF-8\",\n"
                "    \"path\": \"latin1.py\"\n"
                "  }\n"
                "}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 2);
}

TEST_F(AnalysisErrorsTest, OptionChecksInOrder) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--summary-only", "--format", "markdown"},
       "--summary-only supports only text or JSON primary output"},
      {{"--format", "sarif", "--color", "always"}, "--color is only valid with text output"},
      {{"--list-files", "--show-source"}, "--show-source is not valid with --list-files"},
      {{"--show-config", "--color", "never"}, "--color is not valid with --show-config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expect_error(scan(c.args), c.message);
  }
  const ProcessResult json = scan({"--json", "--color", "always"});
  EXPECT_EQ(json.out,
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool_version\": \"2.2.0-rc.1\",\n"
            "  \"error\": {\n"
            "    \"kind\": \"configuration\",\n"
            "    \"message\": \"--color is only valid with text output\"\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.exit_code, 2);
}

TEST_F(AnalysisErrorsTest, StdinPathChecks) {
  RunOptions options;
  options.stdin_text = "y = 2\n";
  struct Case {
    const char* value;
    std::string message;
  };
  const Case cases[] = {
      {"notes.txt", "--stdin-path must identify a .py or .pyi file"},
      {"upper.PY", "--stdin-path must identify a .py or .pyi file"},
      {"generated/x.py", "--stdin-path is excluded by Tawn configuration: generated/x.py"},
      {"../x.py",
       "invalid --stdin-path ../x.py: path \"" + search_root() +
           "/../x.py\" is not a canonical project-relative path"},
      {"/elsewhere/x.py",
       "invalid --stdin-path /elsewhere/x.py: path \"/elsewhere/x.py\" is outside project root \"" +
           search_root() + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    expect_error(scan({"--stdin-path", c.value}, options), c.message);
  }
  // Hidden directories and ignore files do not apply to the virtual source.
  tree_.write(".gitignore", "ignored.py\n");
  const ProcessResult accepted = scan({"--stdin-path", ".hidden/ignored.py"}, options);
  EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
}

TEST_F(AnalysisErrorsTest, MissingPathIsADiscoveryError) {
  const ProcessResult result = scan({".", "missing"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err.rfind("error: failed to discover Python files: ", 0), 0u) << result.err;
}

}  // namespace
}  // namespace tawn
