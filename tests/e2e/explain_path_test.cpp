/*
 * Drives the binary's --explain-path mode, which prints for one path whether discovery would
 * include it and for what reasons, and checks that answer against the rest of the program.
 * ExplainPathTest builds one project tree that holds a path for each exclusion reason. It runs
 * tawn from the root of that tree, with HOME set to an empty tree. The static text helper builds a
 * whole expected explanation, so each test compares complete outputs. The tests cover each
 * decision and reason, JSON output and report files, failures and their precedence, agreement with
 * --list-files, invalid exclude patterns, and report destinations that would overwrite a source,
 * including cases that apply to one platform only.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/as_other_user.h"
#endif
#include "support/expected_texts.h"
#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// The constructor gives each exclusion reason one path: gen.py is named in .gitignore, vendor/ is
// excluded by the configuration, .hid/ is hidden by its leading dot, and src/a.py is plainly
// discovered.
class ExplainPathTest : public ::testing::Test {
 protected:
  ExplainPathTest() {
    // An empty .git folder sits beside the .gitignore, whose gen.py line gives the ignore-file
    // reason in the cases below.
    tree_.mkdir(".git");
    tree_.write(".gitignore", "gen.py\n");
    tree_.write("pyproject.toml", "[tool.tawn]\nexclude = [\"vendor/\"]\n");
    tree_.write("src/a.py", "x = 1\n");
    tree_.write("vendor/v.py", "x = 1\n");
    tree_.write("gen.py", "x = 1\n");
    tree_.write(".hid/y.py", "x = 1\n");
  }

  RunOptions options() const {
    RunOptions options;
    options.cwd = tree_.root();
    // Keep the user's global git excludes out of the answers.
    options.env = {{"HOME", home_.root().string()}, {"XDG_CONFIG_HOME", std::nullopt}};
    return options;
  }

  // Every run shares the fixture's working directory and environment; the arguments are passed on
  // unchanged.
  ProcessResult explain(std::vector<std::string> args) const { return run_tawn(args, options()); }

#ifndef _WIN32
  // The same with the shell's `redirections` of the binary's streams and descriptors.
  ProcessResult explain_redirected(const std::string& redirections,
                                   std::vector<std::string> args) const {
    // sh -c runs the script with the binary as $0 and the tawn arguments as $@. exec replaces the
    // shell, so the redirections act on tawn's own descriptors; for example, "3>> src/b.py" opens
    // descriptor 3 on a source file.
    args.insert(args.begin(),
                {"-c", "exec \"$0\" \"$@\" " + redirections, testing::tawn_binary().string()});
    return testing::run_process("/bin/sh", args, options());
  }
#endif

  // In this mode every failure is a single "error: " line on standard error, with an empty
  // standard output and exit code 2.
  void expect_error(const ProcessResult& result, const std::string& message) const {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }

  static std::string text(const std::string& path,
                          const std::string& kind,
                          bool is_explicit,
                          const std::string& decision,
                          const std::string& reasons) {
    // Symlink is fixed to false because no case built on this helper explains a link itself.
    return "Path explanation\nPath: " + path + "\nKind: " + kind +
           "\nSymlink: false\nExplicit: " + (is_explicit ? "true" : "false") +
           "\nDecision: " + decision + "\nReasons: " + reasons + "\n";
  }

  TempTree home_;
  TempTree tree_;
};

TEST_F(ExplainPathTest, TextAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  };
  // Each case changes one input from the fixture's defaults, so the reason shown can be traced to
  // that change. For example, --exclude src/ replaces the configured vendor/ and brings
  // vendor/v.py back as discovered.
  const Case cases[] = {
      {"discovered",
       {"--explain-path", "src/a.py"},
       text("src/a.py", "file", false, "include", "discovered")},
      {"explicit file",
       {"src/a.py", "--explain-path", "./src/a.py"},
       text("src/a.py", "file", true, "include", "explicit-file")},
      {"configured exclude",
       {"--explain-path", "vendor/v.py"},
       text("vendor/v.py", "file", false, "exclude", "tawn-exclude")},
      {"command-line exclude replaces the configured one",
       {"--explain-path", "vendor/v.py", "--exclude", "src/"},
       text("vendor/v.py", "file", false, "include", "discovered")},
      {"ignore file",
       {"--explain-path", "gen.py"},
       text("gen.py", "file", false, "exclude", "ignore-file")},
      {"ignore files off",
       {"--explain-path", "gen.py", "--no-ignore-files"},
       text("gen.py", "file", false, "include", "discovered")},
      {"hidden",
       {"--explain-path", ".hid/y.py"},
       text(".hid/y.py", "file", false, "exclude", "hidden")},
      {"hidden allowed",
       {"--explain-path", ".hid/y.py", "--hidden"},
       text(".hid/y.py", "file", false, "include", "discovered")},
      {"outside the roots",
       {"src", "--explain-path", "gen.py"},
       text("gen.py", "file", false, "exclude", "outside-scan-roots")},
      {"explicit directory",
       {"src", "--explain-path", "src", "--project-root", "."},
       text("src", "directory", true, "include", "explicit-directory")},
      {"project root itself",
       {"--explain-path", "."},
       text(tree_.root().string(), "directory", false, "include", "discovered")},
      {"not a Python source",
       {"--explain-path", "pyproject.toml"},
       text("pyproject.toml", "file", false, "exclude", "unsupported-source-type")},
  };
  // A passing explanation writes nothing to standard error and exits 0, even when the decision is
  // exclude.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = explain(c.args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, c.expected);
  }
}

// The JSON form of the vendor/v.py explanation, excluded by the configured pattern. It is checked
// both on standard output and as the contents of each report file.
const char* const kVendorJson =
    "{\n"
    "  \"schema_version\": 1,\n"
    "  \"tool_version\": \"2.2.0-rc.1\",\n"
    "  \"path\": \"vendor/v.py\",\n"
    "  \"kind\": \"file\",\n"
    "  \"symlink\": false,\n"
    "  \"explicit\": false,\n"
    "  \"decision\": \"exclude\",\n"
    "  \"reasons\": [\n"
    "    \"tawn-exclude\"\n"
    "  ]\n"
    "}\n";

TEST_F(ExplainPathTest, JsonOutputAndReportFiles) {
  const ProcessResult json = explain({"--explain-path", "vendor/v.py", "--format", "json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.out, kVendorJson);

  // Text on standard output, the JSON document (with its newline) in every report file.
  const ProcessResult text_run = explain(
      {"--explain-path", "vendor/v.py", "--report", "json=out.json", "--report", "json=o2.json"});
  // Standard output stays in text form, while each report file receives the JSON document,
  // including its final newline.
  EXPECT_EQ(text_run.exit_code, 0);
  EXPECT_EQ(text_run.out, text("vendor/v.py", "file", false, "exclude", "tawn-exclude"));
  EXPECT_EQ(read_file(tree_.path("out.json")), kVendorJson);
  EXPECT_EQ(read_file(tree_.path("o2.json")), kVendorJson);
}

TEST_F(ExplainPathTest, Failures) {
  // A nested project with an invalid setting. It is read only when bad is given as the first root.
  tree_.write("bad/pyproject.toml", "[tool.tawn]\nmin-lines = 0\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // Besides the messages, these cases fix the precedence of failures. Option validity is decided
  // before the format. The configuration is loaded from the first root before later roots are
  // checked for existence, so a missing first root fails as a configuration error.
  const Case cases[] = {
      {"missing target",
       {"--explain-path", "nope.py"},
       "input path does not exist: " + tree_.path("nope.py").string()},
      {"missing later root",
       {"src", "gone", "--explain-path", "src/a.py"},
       "input path does not exist: " + tree_.path("gone").string()},
      {"missing first root",
       {"gone", "--explain-path", "src/a.py"},
       // The configuration is resolved from the first root first.
       "failed to load configuration: configuration search path does not exist: " +
           testing::quoted(tree_.path("gone").string())},
      {"configuration",
       {"bad", "--explain-path", "src/a.py"},
       "failed to load configuration: min-lines must be at least 1"},
      {"option passed by the parser",
       {"--explain-path", "src/a.py", "--capabilities"},
       "--capabilities is not valid with --explain-path"},
      {"another option passed by the parser",
       {"--explain-path", "src/a.py", "--fail-on-stale"},
       "--fail-on-stale is not valid with --explain-path"},
      {"options are checked before the format",
       {"--explain-path", "src/a.py", "--fail-on-stale", "--format", "sarif"},
       "--fail-on-stale is not valid with --explain-path"},
      {"sarif",
       {"--explain-path", "src/a.py", "--format", "sarif"},
       "--explain-path supports only text or JSON output"},
      {"markdown",
       {"--explain-path", "src/a.py", "--format", "markdown"},
       "--explain-path supports only text or JSON output"},
      {"text report file",
       {"--explain-path", "src/a.py", "--report", "text=out.txt"},
       testing::kExplainPathReports},
      {"report over the explained path",
       {"--explain-path", "src/a.py", "--report", "json=src/a.py"},
       "--report destination overlaps an input path: src/a.py"},
      {"report in a missing directory",
       {"--explain-path", "src/a.py", "--report", "json=nodir/out.json"},
       "failed to open report destination nodir/out.json: " + testing::missing_directory_error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(explain(c.args), c.message);
  }
  // No failure above may have written to src/a.py, including the case that names it as the report
  // destination.
  EXPECT_EQ(read_file(tree_.path("src/a.py")), "x = 1\n");
}

TEST_F(ExplainPathTest, JsonErrorDocument) {
  // With --json a failure becomes a JSON error document of kind discovery on standard output, and
  // standard error stays empty.
  const ProcessResult result = explain({"--explain-path", "nope.py", "--json"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            testing::json_error_document("discovery",
                                         "\"input path does not exist: " +
                                             testing::json_escaped(tree_.path("nope.py").string()) +
                                             "\"") +
                "\n");
}

TEST_F(ExplainPathTest, ReportWriteFailureNamesItsProjectPath) {
  const ProcessResult result =
      explain({"--explain-path", "src/a.py", "--json", "--report", "json=nodir/out.json"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "");
  // The error entry carries the destination as given on the command line, both in its message and
  // in its path field, with kind output.
  EXPECT_NE(
      result.out.find("    \"kind\": \"output\",\n"
                      "    \"message\": \"failed to open report destination nodir/out.json: " +
                      testing::missing_directory_error() +
                      "\",\n"
                      "    \"path\": \"nodir/out.json\"\n"),
      std::string::npos)
      << result.out;
}

// The explanation and the file list agree where discovery prunes an excluded directory and
// where an ignore file holds a line that cannot be parsed.
TEST_F(ExplainPathTest, AgreesWithTheFileList) {
  // gen/ is excluded as a folder and then "!gen/g.py" tries to include one file again. The
  // expectation below keeps gen/g.py excluded, because discovery prunes gen/ and the negation
  // never reaches it.
  tree_.write("gen/g.py", "x = 1\n");
  // The ignore file also gains a line ending in a backslash that cannot be parsed. gen.py must
  // still be excluded by the ignore file.
  tree_.write(".gitignore", "gen.py\nbad\\\n");
  tree_.write("alt1/a.py", "x = 1\n");
  // A name holding an unclosed bracket, matched by an exclude pattern written the same way, next
  // to an alternation that matches alt1.
  tree_.write("a[b.py", "x = 1\n");
  const std::vector<std::string> settings = {"--exclude",
                                             "gen/",
                                             "--exclude",
                                             "!gen/g.py",
                                             "--exclude",
                                             "{alt1,alt2}",
                                             "--exclude",
                                             "a[b.py"};
  std::vector<std::string> list_args = settings;
  list_args.push_back("--list-files");
  const ProcessResult listed = explain(list_args);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.exit_code, 0);
  // Only these two paths survive the settings, and each case below must give the same verdict one
  // path at a time.
  EXPECT_EQ(listed.out, "src/a.py\nvendor/v.py\n");
  const struct {
    const char* path;
    const char* decision;
    const char* reasons;
  } cases[] = {
      {"gen/g.py", "exclude", "tawn-exclude"},
      {"alt1/a.py", "exclude", "tawn-exclude"},
      {"a[b.py", "exclude", "tawn-exclude"},
      {"gen.py", "exclude", "ignore-file"},
      {"src/a.py", "include", "discovered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"--explain-path", c.path});
    const ProcessResult result = explain(args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, text(c.path, "file", false, c.decision, c.reasons));
  }
}

TEST_F(ExplainPathTest, InvalidExcludePatterns) {
  const struct {
    const char* pattern;
    const char* reason;
  } cases[] = {
      {"a{b", testing::kUnclosedAlternateGroup},
      {"a}b", testing::kUnopenedAlternateGroup},
      {"{a,{b}}", testing::kNestedAlternateGroups},
      {"a**b", testing::kRecursionNotAComponent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The message wraps the glob library's own reason, so the same detail appears in both modes;
    // only the prefix names the step that read the pattern.
    const std::string detail = "invalid exclude pattern \"" + std::string(c.pattern) +
                               "\": error parsing glob '" + c.pattern + "': " + c.reason;
    expect_error(explain({"--exclude", c.pattern, "--list-files"}),
                 "failed to discover Python files: " + detail);
    expect_error(explain({"--exclude", c.pattern, "--explain-path", "src/a.py"}),
                 "failed to evaluate Tawn excludes: " + detail);
  }
}

#ifdef _WIN32
// On Windows the hidden attribute hides an entry as a leading dot does, a directory with all
// below it.
TEST_F(ExplainPathTest, HiddenAttributeHidesAsALeadingDotDoesOnWindows) {
  const auto file = tree_.write("src/secret.py", "x = 1\n");
  tree_.write("cloak/z.py", "x = 1\n");
  // SetFileAttributesW returns zero on failure, so these assertions stop the test if the attribute
  // was not set.
  ASSERT_NE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_NE(SetFileAttributesW(tree_.path("cloak").c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  for (const char* path : {"src/secret.py", "cloak/z.py"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(explain({"--explain-path", path}).out,
              text(path, "file", false, "exclude", "hidden"));
    EXPECT_EQ(explain({"--explain-path", path, "--hidden"}).out,
              text(path, "file", false, "include", "discovered"));
  }
  EXPECT_EQ(explain({"--list-files"}).out, "src/a.py\n");
  // With --hidden both hidden sources are listed again, in the same sorted order as the other
  // paths.
  EXPECT_EQ(explain({"--list-files", "--hidden"}).out,
            ".hid/y.py\ncloak/z.py\nsrc/a.py\nsrc/secret.py\n");
}
#endif

#ifdef _WIN32
// Another letter case names the same source on Windows: the destination is refused as in the
// analysis run, and the source keeps its text.
TEST_F(ExplainPathTest, ASourceInAnotherCaseIsNoDestinationOnWindows) {
  tree_.write("src/b.py", "y = 2\n");
  // SRC\B.PY names src/b.py with a different case and a backslash. The run must refuse it as it
  // would in a scan and leave the text of b.py intact.
  expect_error(explain({"--explain-path", "src/a.py", "--report", "json=SRC\\B.PY", "src"}),
               "--report destination overlaps a source file: SRC\\B.PY");
  EXPECT_EQ(read_file(tree_.path("src/b.py")), "y = 2\n");
}
#endif

TEST_F(ExplainPathTest, NoTimingLineAndNoInputRead) {
  RunOptions options;
  options.cwd = tree_.root();
  // Standard input is supplied, but this mode must leave it unread and print no timing line after
  // the explanation.
  options.stdin_text = "ignored";
  const ProcessResult result = run_tawn({"--explain-path", "src"}, options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, text("src", "directory", false, "include", "discovered"));
}

#ifndef _WIN32
// Discovery is asked about each report destination itself, so the mode still lists no folder:
// one that cannot be read elsewhere in the tree does not matter, while a destination that a
// scan would select is still refused. Root reads every folder, so the run is an unprivileged
// user's there, from a copy of the binary that user may start.
TEST_F(ExplainPathTest, ReportDestinationsAreJudgedWithoutAWalk) {
  namespace fs = std::filesystem;
  // Permissions for the folders and the binary that another user must pass through and run:
  // everything for the owner, read and enter for the group and for others.
  constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  tree_.write("ok/m.py", "x = 1\n");
  const fs::path locked = tree_.mkdir("locked");
  tree_.write("locked/l.py", "x = 1\n");
  TempTree elsewhere;
  TempTree program_folder;
  // Under root the locked folder would still be readable, so in that case the runs are made as an
  // unprivileged user.
  const bool as_root = ::geteuid() == 0;
  fs::path program = testing::tawn_binary();
  if (as_root) {
    program = program_folder.path("tawn");
    // That user may not reach the built binary, so a copy is placed in a folder opened as above.
    fs::copy_file(testing::tawn_binary(), program);
    for (const fs::path& open : {program_folder.root(), program, tree_.root(), home_.root()}) {
      fs::permissions(open, kOpen);
    }
    // The folder outside the tree is opened fully so that the other user can create e.json in it.
    fs::permissions(elsewhere.root(), fs::perms::all);
  }
  // locked can no longer be listed. A walk of the tree would meet it, but judging the report
  // destination must not.
  fs::permissions(locked, fs::perms::none);
  RunOptions options;
  options.cwd = tree_.root();
  options.env = {{"HOME", home_.root().string()}, {"XDG_CONFIG_HOME", std::nullopt}};
  const auto run = [&](const std::vector<std::string>& args) {
    return as_root ? testing::run_process_as_user(testing::kNobody, program, args, options)
                   : testing::run_process(program, args, options);
  };
  const std::string report = elsewhere.path("e.json").string();
  const ProcessResult written = run({"--explain-path", "ok/m.py", "--report", "json=" + report});
  const ProcessResult source = run({"--explain-path", "ok/m.py", "--report", "json=src/a.py"});
  // Permissions are given back before the skip check, so the tree is left listable even when the
  // test is skipped.
  fs::permissions(locked, fs::perms::owner_all);
  // kUserSwitchFailed from the first run means the helper never became the other user, so the
  // results say nothing about tawn.
  if (written.exit_code == testing::kUserSwitchFailed) {
    GTEST_SKIP() << "could not switch to an unprivileged user";
  }
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(written.exit_code, 0);
  EXPECT_EQ(written.out, text("ok/m.py", "file", false, "include", "discovered"));
  EXPECT_NE(read_file(report).find("\"decision\": \"include\""), std::string::npos);
  expect_error(source, "--report destination overlaps a source file: src/a.py");
  EXPECT_EQ(read_file(tree_.path("src/a.py")), "x = 1\n");
}

// A destination that leads to a source under a name discovery would not select (through a
// folder link, a descriptor, a hard link in an excluded folder) is held against every source by
// identity, as in the analysis run; a new file reached through the link is written.
TEST_F(ExplainPathTest, ASourceUnderAnotherNameIsNoDestination) {
  tree_.write("src/b.py", "y = 2\n");
  // alias is a folder link to src. fd3-link points at descriptor 3 of whichever process opens it,
  // and the shell opens that descriptor on src/b.py for tawn.
  tree_.symlink("src", "alias");
  tree_.symlink("/proc/self/fd/3", "fd3-link");
  // A hard link to b.py under vendor/, which the configuration excludes.
  std::filesystem::create_hard_link(tree_.path("src/b.py"), tree_.path("vendor/h.py"));
  struct Case {
    const char* redirections;
    const char* destination;
  };
  const Case cases[] = {
      {"", "alias/b.py"},
      {"3>> src/b.py", "fd3-link"},
      {"", "vendor/h.py"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    const ProcessResult result = explain_redirected(
        c.redirections,
        {"--explain-path", "src/a.py", "--report", std::string("json=") + c.destination});
    expect_error(result,
                 std::string("--report destination overlaps a source file: ") + c.destination);
    // Every refusal must leave the text of b.py unchanged.
    EXPECT_EQ(read_file(tree_.path("src/b.py")), "y = 2\n");
  }
  // A new file reached through the same folder link is not a source, so it is written, and it ends
  // up in src/.
  const ProcessResult written =
      explain({"--explain-path", "src/a.py", "--report", "json=alias/n.json"});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_NE(read_file(tree_.path("src/n.json")).find("\"decision\""), std::string::npos);
}
#endif

}  // namespace
}  // namespace tawn
