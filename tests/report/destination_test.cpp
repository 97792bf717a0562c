/*
 * Tests how `--report` values are parsed, how destinations are resolved against the current
 * directory, and how validation refuses destinations that clash with files the run reads or with
 * each other. Most tests build a scratch tree with TempTree and switch into it through
 * CurrentDirectory, so relative destinations resolve inside it. Each then checks either the
 * accepted destinations or the exact Configuration error text. Cases that need symbolic links,
 * FIFOs, `/proc` descriptors or removing the current directory run only off Windows.
 */
#include "report/destination.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn::report {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// Runs the body with the current directory set to `directory`.
class CurrentDirectory {
 public:
  // `previous_` is captured in the initializer, before the switch, so the destructor can go back
  // to it; if `directory` cannot be entered, `fs::current_path` throws and the current directory
  // is left as it was.
  explicit CurrentDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
  }
  // Restores the directory that was current at construction. Tests that delete the directory they
  // switched into rely on this to leave the process somewhere that still exists.
  ~CurrentDirectory() { fs::current_path(previous_); }

 private:
  // Absolute or relative exactly as `fs::current_path()` returned it at construction.
  fs::path previous_;
};

// A case with a format must parse to that format and path; a case without one must fail with
// `path_or_message` as its text. The cases pin down that the value splits at the first '='
// ("text=a=b" gives path "a=b"), that format names are case-sensitive and untrimmed, and that a
// value with no '=' at all is reported as a whole.
TEST(ParseReportArgumentTest, SyntaxFormatAndPath) {
  struct Case {
    const char* value;
    std::optional<ReportFormat> format;
    const char* path_or_message;
  };
  const Case cases[] = {
      {"json=out.json", ReportFormat::Json, "out.json"},
      {"text=a=b", ReportFormat::Text, "a=b"},
      {"markdown=r.md", ReportFormat::Markdown, "r.md"},
      {"sarif=x.sarif", ReportFormat::Sarif, "x.sarif"},
      {"json", std::nullopt, "invalid --report \"json\"; expected FORMAT=PATH"},
      {"JSON=out.json",
       std::nullopt,
       "invalid --report format \"JSON\"; expected text, json, markdown, or sarif"},
      {"=out.json",
       std::nullopt,
       "invalid --report format \"\"; expected text, json, markdown, or sarif"},
      {" json=out",
       std::nullopt,
       "invalid --report format \" json\"; expected text, json, markdown, or sarif"},
      {"json=", std::nullopt, "--report destination path must not be empty"},
      {"a\\b", std::nullopt, "invalid --report \"a\\\\b\"; expected FORMAT=PATH"},
  };
  // `SCOPED_TRACE` labels any failure with the value under test; an `ASSERT_*` failure returns
  // from the whole test, so later cases are then not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto parsed = parse_report_argument(c.value);
    if (c.format) {
      // Streaming `parsed.error().message` shows why an expected success failed.
      ASSERT_TRUE(parsed) << parsed.error().message;
      EXPECT_EQ(parsed->format, *c.format);
      EXPECT_EQ(parsed->path, fs::path(c.path_or_message));
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().code, AppErrorKind::Configuration);
      EXPECT_EQ(parsed.error().message, c.path_or_message);
    }
  }
}

// `path` with the system's separators, as resolved paths have them.
fs::path preferred(fs::path path) {
  // Turns '/' into '\\' on Windows and leaves the path unchanged elsewhere, so the expected text
  // matches what resolution returns.
  return path.make_preferred();
}

// Resolution is lexical for '.' and '..': "missing/../x/./y.json" becomes root/x/y.json even
// though "missing" does not exist. A link in an existing parent is followed, so "link/new.json"
// lands under "reports". The root is canonicalized so that expected paths carry no links either.
TEST(ResolveReportDestinationTest, ExistingParentAndLexicalForms) {
  TempTree tree;
  const fs::path root = fs::canonical(tree.root());
  tree.write("reports/old.json", "{}");
  CurrentDirectory cwd(root);
  struct Case {
    std::string path;
    fs::path expected;
  };
  std::vector<Case> cases = {
      {"reports/old.json", root / "reports/old.json"},
      {"reports/./new.json", root / "reports/new.json"},
      {"new.json", root / "new.json"},
      {"missing/../x/./y.json", root / "x/y.json"},
  };
#ifndef _WIN32  // Wine makes no symbolic links
  // At the root, '..' has nowhere to go and is dropped: "/../nowhere-tawn/./a/../b" resolves to
  // "/nowhere-tawn/b" without the directory existing.
  tree.symlink("reports", "link");
  cases.insert(cases.end(),
               {{"link/old.json", root / "reports/old.json"},
                {"link/new.json", root / "reports/new.json"},
                {"/../nowhere-tawn/./a/../b", "/nowhere-tawn/b"}});
#else
  // `root_name()` is the drive part of the scratch root, which keeps the '..' case on a drive that
  // surely exists.
  const std::string drive = root.root_name().string();
  cases.push_back({drive + "\\..\\nowhere-tawn\\.\\a\\..\\b", drive + "\\nowhere-tawn\\b"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto resolved = resolve_report_destination(c.path);
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->native(), preferred(c.expected).native());
  }
}

// Once the directory the process is in has been deleted, querying the current directory fails with
// "no such file or directory". A relative destination then fails with that reason after a fixed
// prefix.
TEST(ResolveReportDestinationTest, RelativePathNeedsTheCurrentDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no directory that is a current directory";
#endif
  TempTree tree;
  const fs::path gone = tree.mkdir("gone");
  CurrentDirectory cwd(gone);
  // The destructor of `cwd` still returns to the original directory, which was not removed.
  fs::remove(gone);
  auto resolved = resolve_report_destination("out.json");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().code, AppErrorKind::Configuration);
  EXPECT_EQ(resolved.error().message,
            "failed to resolve current directory: " +
                std::make_error_code(std::errc::no_such_file_or_directory).message());
  // An absolute path does not ask for it.
  EXPECT_TRUE(resolve_report_destination("/nowhere-tawn/out.json"));
}

// Accepted reports keep argument order and the paths as written, not resolved, with an empty write
// target for ordinary new files. No baseline destination was passed, so `baseline` is empty. An
// empty list of values still validates and yields no reports.
TEST(ValidateReportDestinationsTest, AcceptsInOrderAndResolvesInputsWithoutValues) {
  TempTree tree;
  const fs::path source = tree.write("a.py", "x = 1\n");
  CurrentDirectory cwd(tree.root());
  const std::vector<std::string> values = {"json=out.json", "text=out.txt", "sarif=sub/out"};
  // `std::span(&source, 1)` passes the single source file without building a container.
  auto destinations = validate_report_destinations(values, std::span(&source, 1), {});
  ASSERT_TRUE(destinations) << destinations.error().message;
  const std::vector<ReportDestination> expected = {
      {"out.json", ReportFormat::Json, {}},
      {"out.txt", ReportFormat::Text, {}},
      {"sub/out", ReportFormat::Sarif, {}},
  };
  EXPECT_EQ(destinations->reports, expected);
  EXPECT_FALSE(destinations->baseline);

  auto none = validate_report_destinations({}, std::span(&source, 1), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->reports.empty());
}

#ifndef _WIN32
// What validation finds a destination to be comes back with it, for the write to go by: a FIFO,
// one of the process's own descriptors (by a link in the scratch tree) and the baseline file.
TEST(ValidateReportDestinationsTest, EachDestinationCarriesWhatItWasFoundToBe) {
  // Here validation records what each destination already is: a FIFO comes back as a Device, a
  // link into `/proc/self/fd` as one of the process's own descriptors with its number, and a file
  // not yet created with the default target.
  TempTree tree;
  const fs::path source = tree.write("a.py", "x = 1\n");
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(tree.path("baseline-fifo").c_str(), 0600), 0);
  // `O_CLOEXEC` keeps the descriptor out of any child process; it must stay open until validation
  // has looked at `fd-link`.
  const int descriptor = ::open(tree.path("sink").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(descriptor, 0);
  tree.symlink("/proc/self/fd/" + std::to_string(descriptor), "fd-link");
  CurrentDirectory cwd(tree.root());
  const std::vector<std::string> values = {"json=fifo", "text=fd-link", "sarif=new.sarif"};
  auto validated = validate_report_destinations(
      values, std::span(&source, 1), {}, BaselineDestination{"--write-baseline", "baseline-fifo"});
  ::close(descriptor);
  ASSERT_TRUE(validated) << validated.error().message;
  const std::vector<ReportDestination> expected = {
      {"fifo", ReportFormat::Json, {platform::WriteTargetKind::Device}},
      {"fd-link", ReportFormat::Text, {platform::WriteTargetKind::OwnDescriptor, descriptor}},
      {"new.sarif", ReportFormat::Sarif, {}},
  };
  EXPECT_EQ(validated->reports, expected);
  EXPECT_EQ(validated->baseline, platform::WriteTarget{platform::WriteTargetKind::Device});
}
#endif

// Sources are named through a linked directory and through '.' and '..' forms, and destinations
// through other spellings. A clash is still found because both sides resolve to the same file, and
// the message quotes the destination as written.
TEST(ValidateReportDestinationsTest, SourcesResolveThroughLinkedDirectoriesAndDotForms) {
  TempTree tree;
  tree.write("real/a.py", "x = 1\n");
  tree.write("real/b.py", "x = 2\n");
  tree.mkdir("real/sub");
#ifndef _WIN32
  tree.symlink("real", "linked");
  const std::string linked = "linked";
#else  // Wine makes no symbolic links: only the dot forms lead elsewhere
  // "real/sub/.." lexically names "real", standing in for the link so the case still runs.
  const std::string linked = "real/sub/..";
#endif
  const std::vector<fs::path> sources = {
      tree.path(linked + "/a.py"), tree.path("real/sub/../b.py"), tree.path("real/./b.py")};
  CurrentDirectory cwd(tree.root());
  // "real/a.py" meets the source "linked/a.py", and "linked/b.py" meets both "real/sub/../b.py"
  // and "real/./b.py", two sources naming one file.
  const std::string overlapping[] = {"real/a.py", linked + "/b.py"};
  for (const std::string& written : overlapping) {
    SCOPED_TRACE(written);
    const std::vector<std::string> values = {"json=" + written};
    auto result = validate_report_destinations(values, sources, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "--report destination overlaps a source file: " + written);
  }
}

// The files spread over seven directories by i % 7: m0 is in d0, m1500 in d2 (1500 % 7 = 2) and
// m2999 in d3 (2999 % 7 = 3).
TEST(ValidateReportDestinationsTest, ManySourcesAreAllGuarded) {
  // Enough inputs for the resolution to be shared out: a clash with any of them, the last
  // included, is still found.
  TempTree tree;
  std::vector<fs::path> sources;
  for (int i = 0; i < 3000; ++i) {
    sources.push_back(
        tree.write("d" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".py", "x = 1\n"));
  }
  CurrentDirectory cwd(tree.root());
  for (const char* written : {"d0/m0.py", "d2/m1500.py", "d3/m2999.py"}) {
    SCOPED_TRACE(written);
    const std::vector<std::string> values = {std::string("json=") + written};
    auto result = validate_report_destinations(values, sources, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              std::string("--report destination overlaps a source file: ") + written);
  }
  // m3000 would sit in d4 (3000 % 7 = 4) but the loop stops at 2999, so no such file exists and
  // the destination is accepted.
  EXPECT_TRUE(
      validate_report_destinations(std::vector<std::string>{"json=d4/m3000.py"}, sources, {}));
}

// A relative source that cannot be resolved fails validation even when no `--report` values are
// given.
TEST(ValidateReportDestinationsTest, UnresolvableSourceEndsValidationWithoutValues) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no directory that is a current directory";
#endif
  TempTree tree;
  const fs::path gone = tree.mkdir("gone");
  CurrentDirectory cwd(gone);
  fs::remove(gone);
  const fs::path relative = "x.py";
  auto result = validate_report_destinations({}, std::span(&relative, 1), {});
  ASSERT_FALSE(result);
  // `rfind(prefix, 0) == 0` is a starts-with check; only the prefix is compared, not the system's
  // wording of the cause.
  EXPECT_EQ(result.error().message.rfind("failed to resolve current directory: ", 0), 0U)
      << result.error().message;
}

// Each kind of read file yields its own wording, and every message quotes the destination as the
// user wrote it.
TEST(ValidateReportDestinationsTest, RefusesClashesNamingThePathAsWritten) {
  TempTree tree;
  tree.mkdir("reports");
  const fs::path source = tree.write("pkg/mod.py", "x = 1\n");
  // Never written to disk: a source path that does not exist still guards its name.
  const fs::path virtual_source = tree.path("pkg/virtual.py");
  const fs::path baseline = tree.write("baseline.json", "{}");
  const fs::path configuration = tree.write("pyproject.toml", "[tool.tawn]\n");
  const fs::path passed_over = tree.write("pkg/pyproject.toml", "[project]\n");
  const fs::path ignore_file = tree.write(".gitignore", "out/\n");
  const fs::path git_file = tree.write(".git", "gitdir: elsewhere\n");
  const std::vector<fs::path> sources = {source, virtual_source};
  // Other names of one file: a destination that is one of the read files under another name is
  // refused all the same.
  fs::create_hard_link(source, tree.path("mod-link.json"));
  fs::create_hard_link(ignore_file, tree.path("ignore-link.txt"));
  tree.write("old.json", "{}");
  // Neither name is read, but the two names reach one file, so the second destination counts as a
  // duplicate.
  fs::create_hard_link(tree.path("old.json"), tree.path("old-link.json"));
  // In the order the messages show: active baseline, the configuration file, other configuration
  // files, ignore files, git configuration files.
  const ReadFiles read{baseline, configuration, {passed_over}, {ignore_file}, {git_file}};
  CurrentDirectory cwd(tree.root());
  struct Case {
    std::vector<std::string> values;
    const char* message;
  };
  std::vector<Case> cases = {
      {{"json=reports/../pyproject.toml"},
       "--report destination overlaps the configuration file: reports/../pyproject.toml"},
      {{"json=reports/out.json", "markdown=reports/./out.json"},
       "duplicate --report destination: reports/./out.json"},
      {{"json=pkg/mod.py"}, "--report destination overlaps a source file: pkg/mod.py"},
      {{"text=pkg/../pkg/virtual.py"},
       "--report destination overlaps a source file: pkg/../pkg/virtual.py"},
      {{"json=baseline.json"}, "--report destination overlaps the active baseline: baseline.json"},
      {{"json=pkg/pyproject.toml"},
       "--report destination overlaps a configuration file: pkg/pyproject.toml"},
      {{"text=reports/../.gitignore"},
       "--report destination overlaps an ignore file: reports/../.gitignore"},
      {{"sarif=.git"}, "--report destination overlaps a git configuration file: .git"},
      {{"json=mod-link.json"}, "--report destination overlaps a source file: mod-link.json"},
      {{"text=ignore-link.txt"}, "--report destination overlaps an ignore file: ignore-link.txt"},
      {{"json=old.json", "json=old-link.json"}, "duplicate --report destination: old-link.json"},
      // The first bad value wins; later values are not looked at.
      {{"json", "json=pkg/mod.py"}, "invalid --report \"json\"; expected FORMAT=PATH"},
  };
#ifndef _WIN32  // Wine makes no symbolic links
  tree.symlink("pkg/mod.py", "alias.py");
  cases.push_back({{"json=alias.py"}, "--report destination overlaps a source file: alias.py"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = validate_report_destinations(c.values, sources, read);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, AppErrorKind::Configuration);
    EXPECT_EQ(result.error().message, c.message);
  }
  // With no read files passed, the same names are accepted: these clashes come from `ReadFiles`,
  // not from the file names.
  EXPECT_TRUE(validate_report_destinations(
      std::vector<std::string>{"json=baseline.json", "json=pyproject.toml"}, sources, {}));
}

// A baseline destination is checked against sources, configuration, ignore and git files, with the
// flag name leading each message. It may be the active baseline itself and may have a parent that
// does not exist yet.
TEST(ValidateReportDestinationsTest, BaselineDestinationIsNeitherASourceNorTheConfiguration) {
  TempTree tree;
  const fs::path source = tree.write("pkg/mod.py", "x = 1\n");
  const fs::path baseline = tree.write("baseline.json", "{}");
  const fs::path configuration = tree.write("pyproject.toml", "[tool.tawn]\n");
  const fs::path ignore_file = tree.write(".ignore", "build/\n");
  const fs::path git_file = tree.write("home/.gitconfig", "[core]\n");
  fs::create_hard_link(source, tree.path("mod.json"));
  CurrentDirectory cwd(tree.root());
  const ReadFiles read{baseline, configuration, {}, {ignore_file}, {git_file}};
  struct Case {
    BaselineDestination destination;
    const char* message;  // nullptr: accepted
  };
  std::vector<Case> cases = {
      {{"--write-baseline", "pkg/./mod.py"},
       "--write-baseline destination overlaps a source file: pkg/./mod.py"},
      {{"--prune-baseline", "pyproject.toml"},
       "--prune-baseline destination overlaps the configuration file: pyproject.toml"},
      {{"--write-baseline", ".ignore"},
       "--write-baseline destination overlaps an ignore file: .ignore"},
      {{"--prune-baseline", "home/./.gitconfig"},
       "--prune-baseline destination overlaps a git configuration file: home/./.gitconfig"},
      {{"--write-baseline", "mod.json"},
       "--write-baseline destination overlaps a source file: mod.json"},
      // Pruning rewrites the baseline it reads, and writing one may replace the configured one.
      {{"--prune-baseline", "baseline.json"}, nullptr},
      {{"--write-baseline", "baseline.json"}, nullptr},
      {{"--write-baseline", "missing/baseline.json"}, nullptr},
  };
#ifndef _WIN32  // Wine makes no symbolic links
  tree.symlink("pyproject.toml", "settings.toml");
  cases.push_back({{"--write-baseline", "settings.toml"},
                   "--write-baseline destination overlaps the configuration file: settings.toml"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(util::path_text(c.destination.path));
    // No report values: only the baseline destination is checked.
    auto result = validate_report_destinations(
        std::span<const std::string>(), std::span(&source, 1), read, c.destination);
    if (c.message == nullptr) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_TRUE(result->reports.empty());
      // An accepted ordinary file gives an empty write target.
      EXPECT_EQ(result->baseline, platform::WriteTarget{});
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, AppErrorKind::Configuration);
      EXPECT_EQ(result.error().message, c.message);
    }
  }
}

// The JSON-only check refuses any non-JSON format with a mode-specific text. It calls a clash with
// the mode's own inputs "an input path" and one with the scanned files "a source file".
// `ReadFiles` has no active baseline here, so "baseline.json" is accepted.
TEST(ValidateJsonOnlyReportDestinationsTest, FormatAndInputChecks) {
  TempTree tree;
  const fs::path input = tree.write("a.py", "x = 1\n");
  const fs::path baseline = tree.write("baseline.json", "{}");
  const fs::path configuration = tree.write("pyproject.toml", "[tool.tawn]\n");
  const fs::path scanned = tree.write("b.py", "x = 2\n");
  const fs::path ignore_file = tree.write(".ignore", "build/\n");
  fs::create_hard_link(scanned, tree.path("b.json"));
  CurrentDirectory cwd(tree.root());
  const ReadFiles read{std::nullopt, configuration, {}, {ignore_file}, {}};
  struct Case {
    std::vector<std::string> values;
    const char* mode;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {{"json=./pyproject.toml"},
       "--suppression-status",
       "--report destination overlaps the configuration file: ./pyproject.toml"},
      {{"text=out.txt"}, "--suppression-status", testing::kSuppressionStatusReports},
      {{"markdown=out.md"}, "--explain-path", testing::kExplainPathReports},
      {{"text"}, "--suppression-status", "invalid --report \"text\"; expected FORMAT=PATH"},
      {{"json=a.py"}, "--explain-path", "--report destination overlaps an input path: a.py"},
      {{"json=o.json", "json=./o.json"},
       "--explain-path",
       "duplicate --report destination: ./o.json"},
      {{"json=baseline.json"}, "--suppression-status", nullptr},
      // The files a scan of the mode's roots would read.
      {{"json=b.py"}, "--explain-path", "--report destination overlaps a source file: b.py"},
      {{"json=b.json"}, "--explain-path", "--report destination overlaps a source file: b.json"},
      {{"json=.ignore"},
       "--suppression-status",
       "--report destination overlaps an ignore file: .ignore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.front());
    auto result = validate_json_only_report_destinations(
        c.values, std::span(&input, 1), c.mode, read, std::span(&scanned, 1));
    if (c.message == nullptr) {
      ASSERT_TRUE(result) << result.error().message;
      ASSERT_EQ(result->size(), 1U);
      EXPECT_EQ(result->front().format, ReportFormat::Json);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.message);
    }
  }
}

// Converting a destination error keeps its message and yields a Configuration error with no path
// attached.
TEST(DestinationErrorTest, BecomesConfigurationErrorWithoutPath) {
  auto error = parse_report_argument("json=");
  ASSERT_FALSE(error);
  const AppError app = to_app_error(std::move(error).error());
  EXPECT_EQ(app,
            (AppError{"--report destination path must not be empty",
                      std::nullopt,
                      AppErrorKind::Configuration}));
}

}  // namespace
}  // namespace tawn::report
