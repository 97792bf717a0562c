#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/expected_texts.h"
#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn {
namespace {

using e2e::kAlpha;
using e2e::kBeta;
using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

const std::string kPlainTextReport = testing::kCrossFileFindings +
                                     "Found 1 duplicate group.\n"
                                     "4 duplicate lines (50.00%).\n";

class ReportFilesTest : public ::testing::Test {
 protected:
  ReportFilesTest() {
    tree_.write("pyproject.toml", "");
    tree_.write("a.py", kAlpha);
    tree_.write("b.py", kBeta);
    tree_.mkdir("out");
  }

  ProcessResult scan(const std::vector<std::string>& args) const {
    return run_tawn(args, RunOptions{tree_.root(), {}, {}});
  }

  // The primary output of `args` as a file holds it: without the newline the binary adds.
  std::string primary_document(const std::vector<std::string>& args) const {
    std::string out = scan(args).out;
    if (out.ends_with("}\n")) {
      out.pop_back();
    }
    return out;
  }

  std::string file(const char* relative) const { return read_file(tree_.path(relative)); }

  std::vector<std::string> entries(const char* directory) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree_.path(directory))) {
      names.push_back(util::path_text(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempTree tree_;
};

TEST_F(ReportFilesTest, EachFormatHoldsItsFullDocumentWhateverThePrimaryOutput) {
  const ProcessResult result = scan({"--json",
                                     "--summary-only",
                                     "--report",
                                     "json=out/r.json",
                                     "--report",
                                     "markdown=out/r.md",
                                     "--report",
                                     "sarif=out/r.sarif",
                                     "--report",
                                     "text=out/r.txt",
                                     "--report",
                                     "json=out/again.json"});
  EXPECT_EQ(result.out, scan({"--json", "--summary-only"}).out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 1);

  const std::string json = primary_document({"--json"});
  EXPECT_TRUE(json.starts_with("{\n  \"schema_version\": 4,")) << json;
  EXPECT_EQ(file("out/r.json"), json);
  EXPECT_EQ(file("out/again.json"), json);
  EXPECT_EQ(file("out/r.md"), primary_document({"--format", "markdown"}));
  EXPECT_EQ(file("out/r.sarif"), primary_document({"--format", "sarif"}));
  EXPECT_EQ(file("out/r.txt"), kPlainTextReport);
  EXPECT_EQ(entries("out"),
            (std::vector<std::string>{"again.json", "r.json", "r.md", "r.sarif", "r.txt"}));
}

TEST_F(ReportFilesTest, TextFileIsPlainUnderColouredOutputAndReplacesTheOldContent) {
  tree_.write("out/r.txt",
              "old content that is longer than the new report, by quite a lot......"
              "..................................................................."
              "...................................................................");
  const ProcessResult result = scan({"--color", "always", "--report", "text=out/r.txt"});
  EXPECT_NE(result.out.find("\x1b["), std::string::npos);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(file("out/r.txt"), kPlainTextReport);
  EXPECT_EQ(entries("out"), std::vector<std::string>{"r.txt"});
}

TEST_F(ReportFilesTest, IncompleteScanSkipsOnlyTheSarifFile) {
  tree_.write("broken.py", "def broken(:\n    pass\n");
  const ProcessResult result = scan({"--keep-going",
                                     "--report",
                                     "sarif=out/r.sarif",
                                     "--report",
                                     "json=out/r.json",
                                     "--report",
                                     "markdown=out/r.md"});
  EXPECT_EQ(result.err,
            "error: " + testing::broken_py_failure(tree_.root().string()) +
                "\n"
                "error: SARIF report not written for incomplete scan: out/r.sarif\n");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(entries("out"), (std::vector<std::string>{"r.json", "r.md"}));
  EXPECT_NE(file("out/r.json").find("\"complete\": false"), std::string::npos);
}

// A SARIF file that an incomplete scan leaves in place holds an earlier run's results: each is
// named on standard error after the failures, in any primary format but JSON, whose standard
// error stays empty. Nothing else changes.
TEST_F(ReportFilesTest, IncompleteScanNamesEachSarifFileItKeeps) {
  tree_.write("broken.py", "def broken(:\n    pass\n");
  const std::string failure = "error: " + testing::broken_py_failure(tree_.root().string()) + "\n";
  const std::string kept =
      "error: SARIF report not written for incomplete scan: out/old.sarif\n"
      "error: SARIF report not written for incomplete scan: out/new.sarif\n";
  struct Case {
    std::vector<std::string> format;
    std::string err;
  };
  const Case cases[] = {
      {{}, failure + kept},
      {{"--summary-only"}, failure + kept},
      {{"--format", "markdown"}, kept},  // the document lists the failure itself
      {{"--json"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.empty() ? "text" : c.format.back());
    tree_.write("out/old.sarif", "an earlier run's log");
    std::vector<std::string> args = {"--keep-going",
                                     "--report",
                                     "sarif=out/old.sarif",
                                     "--report",
                                     "json=out/r.json",
                                     "--report",
                                     "sarif=out/new.sarif"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    std::vector<std::string> without_reports = {"--keep-going"};
    without_reports.insert(without_reports.end(), c.format.begin(), c.format.end());
    const ProcessResult result = scan(args);
    EXPECT_EQ(result.out, scan(without_reports).out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(file("out/old.sarif"), "an earlier run's log");
    EXPECT_EQ(entries("out"), (std::vector<std::string>{"old.sarif", "r.json"}));
  }
}

// The configuration file the run loaded, found above the scanned paths or named by --config,
// is no destination in any mode that writes --report files.
TEST_F(ReportFilesTest, ConfigurationFileIsNoDestination) {
  const std::string configuration = "[tool.tawn]\nmin-lines = 4\n";
  tree_.write("pyproject.toml", configuration);
  tree_.write("pkg/c.py", kAlpha);
  const std::string overlap = "--report destination overlaps the configuration file: ";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"--report", "json=pyproject.toml"}, overlap + "pyproject.toml"},
      {{"--report", "text=out/r.txt", "--report", "markdown=pkg/../pyproject.toml", "pkg"},
       overlap + "pkg/../pyproject.toml"},
      {{"--config", "pyproject.toml", "--report", "sarif=./pyproject.toml", "pkg"},
       overlap + "./pyproject.toml"},
      {{"--suppression-status", "--report", "json=pyproject.toml"}, overlap + "pyproject.toml"},
      {{"--explain-path", "a.py", "--report", "json=./pyproject.toml"},
       overlap + "./pyproject.toml"},
  };
#ifndef _WIN32  // Wine makes no symbolic links
  tree_.symlink("pyproject.toml", "settings.toml");
  cases.push_back({{"--report", "json=settings.toml"}, overlap + "settings.toml"});
#else  // Windows finds one file under names that differ only in case
  cases.push_back({{"--report", "json=PYPROJECT.TOML"}, overlap + "PYPROJECT.TOML"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult result = scan(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + c.message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  const ProcessResult json = scan({"--json", "--report", "json=pyproject.toml"});
  EXPECT_EQ(
      json.out,
      testing::json_error_document("configuration", "\"" + overlap + "pyproject.toml\"") + "\n");
  EXPECT_EQ(json.exit_code, 2);
  EXPECT_EQ(file("pyproject.toml"), configuration);
  EXPECT_TRUE(entries("out").empty());
}

// Every file the run reads is no destination: the ignore files and git files that discovery
// reads, under any name (a hard link included), and in the JSON-only modes also every source a
// scan of the same roots would read.
TEST_F(ReportFilesTest, FilesTheRunReadsAreNoDestinations) {
  const std::vector<std::pair<const char*, std::string>> read_files = {
      {".gitignore", "gen.py\n"},
      {".ignore", "build/\n"},
      {".git/info/exclude", "tmp/\n"},
      // A worktree: its ".git" file names the git directory, whose "commondir" leads on.
      {"wt/.git", "gitdir: ../wt-git\n"},
      {"wt/c.py", kAlpha},
      {"wt-git/commondir", "../.git\n"},
      // Read by the configuration search, which passes it over for want of a [tool.tawn] table.
      {"sub/pyproject.toml", "[project]\nname = \"sub\"\n"},
  };
  for (const auto& [relative, content] : read_files) {
    tree_.write(relative, content);
  }
  std::filesystem::create_hard_link(tree_.path("a.py"), tree_.path("a-link.json"));
  TempTree home;
  home.write(".gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n");
  home.write("global-ignore", "*.log\n");
  const std::string home_ignore = testing::joined_text(home.root(), "global-ignore");
  const std::string home_config = testing::joined_text(home.root(), ".gitconfig");
  const std::string ignore_file = "--report destination overlaps an ignore file: ";
  const std::string git_file = "--report destination overlaps a git configuration file: ";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--report", "text=.gitignore", "."}, ignore_file + ".gitignore"},
      {{"--write-baseline", ".ignore", "."},
       "--write-baseline destination overlaps an ignore file: .ignore"},
      {{"--report", "json=.git/info/exclude"}, ignore_file + ".git/info/exclude"},
      {{"--report", "json=" + home_ignore}, ignore_file + home_ignore},
      {{"--report", "json=" + home_config}, git_file + home_config},
      {{"--report", "json=wt/.git", "wt"}, git_file + "wt/.git"},
      {{"--report", "json=wt-git/commondir", "wt"}, git_file + "wt-git/commondir"},
      {{"--report", "json=a-link.json"},
       "--report destination overlaps a source file: a-link.json"},
      {{"--write-baseline", "a-link.json"},
       "--write-baseline destination overlaps a source file: a-link.json"},
      {{"--suppression-status", "--report", "json=.gitignore"}, ignore_file + ".gitignore"},
      {{"--explain-path", "b.py", "--report", "json=a.py", "."},
       "--report destination overlaps a source file: a.py"},
      {{"--explain-path", "b.py", "--report", "json=wt/c.py"},
       "--report destination overlaps a source file: wt/c.py"},
      {{"--explain-path", "b.py", "--report", "json=.ignore"}, ignore_file + ".ignore"},
      {{"--report", "json=sub/pyproject.toml", "sub"},
       "--report destination overlaps a configuration file: sub/pyproject.toml"},
      {{"--write-baseline", "sub/pyproject.toml", "sub"},
       "--write-baseline destination overlaps a configuration file: sub/pyproject.toml"},
      {{"--suppression-status", "--report", "json=sub/pyproject.toml", "sub"},
       "--report destination overlaps a configuration file: sub/pyproject.toml"},
  };
  RunOptions options{tree_.root(),
                     {},
                     {{"HOME", util::path_text(home.root())}, {"XDG_CONFIG_HOME", std::nullopt}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult result = run_tawn(c.args, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + c.message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  for (const auto& [relative, content] : read_files) {
    EXPECT_EQ(file(relative), content) << relative;
  }
  EXPECT_EQ(file("a.py"), kAlpha);
  EXPECT_EQ(read_file(home.path("global-ignore")), "*.log\n");
  EXPECT_EQ(read_file(home.path(".gitconfig")), "[core]\n\texcludesFile = ~/global-ignore\n");
  // Files the run does not read stay destinations.
  const ProcessResult other =
      run_tawn({"--explain-path", "b.py", "--report", "json=out/b.json", "."}, options);
  EXPECT_EQ(other.exit_code, 0) << other.err;
  EXPECT_EQ(entries("out"), std::vector<std::string>{"b.json"});
}

TEST_F(ReportFilesTest, FailedWriteStopsInOrderAndDiscardsThePrimaryOutput) {
  tree_.write("out/first.md", "old first");
  tree_.write("out/third.md", "old third");
  const ProcessResult result = scan({"--report",
                                     "markdown=out/first.md",
                                     "--report",
                                     "text=missing/second.txt",
                                     "--report",
                                     "markdown=out/third.md"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "error: failed to open report destination missing/second.txt: " +
                testing::missing_directory_error() + "\n");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(file("out/first.md"), primary_document({"--format", "markdown"}));
  EXPECT_EQ(file("out/third.md"), "old third");
  EXPECT_FALSE(std::filesystem::exists(tree_.path("missing")));
  EXPECT_EQ(entries("out"), (std::vector<std::string>{"first.md", "third.md"}));
}

TEST_F(ReportFilesTest, WriteFailuresAsJsonErrorsWithTheDestinationPath) {
  const std::string absolute = testing::joined_text(tree_.root(), "missing/r.json");
  const ProcessResult missing = scan({"--json", "--report", "json=" + absolute});
  EXPECT_EQ(missing.out,
            testing::json_error_document("output",
                                         "\"failed to open report destination " +
                                             testing::json_escaped(absolute) + ": " +
                                             testing::missing_directory_error() + "\"",
                                         "\"missing/r.json\"") +
                "\n");
  EXPECT_EQ(missing.exit_code, 2);
}

// A destination's name is UTF-8 text like every other argument, in the file it names and in
// the messages that show it.
TEST_F(ReportFilesTest, DestinationNamesAreUtf8Text) {
  const std::string name = "r\xc3\xa9sum\xc3\xa9.json";
  const ProcessResult written = scan({"--report", "json=out/" + name});
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(written.exit_code, 1);
  EXPECT_EQ(entries("out"), std::vector<std::string>{name});
  const ProcessResult missing = scan({"--report", "text=n\xc3\xa9/r.txt"});
  EXPECT_EQ(missing.err,
            "error: failed to open report destination n\xc3\xa9/r.txt: " +
                testing::missing_directory_error() + "\n");
  EXPECT_EQ(missing.exit_code, 2);
}

// A directory, a socket or a block device cannot take a document; each is refused before the
// scan, by the option that names it.
TEST_F(ReportFilesTest, DestinationsNoWriteCanReachAreRefusedBeforeTheScan) {
  tree_.mkdir("out/dir");
  std::vector<std::string> targets = {"out/dir"};
#ifndef _WIN32
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = tree_.path("out/socket").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  targets.push_back("out/socket");
  // The loop device numbers: a block device, made here, never opened.
  if (::mknod(tree_.path("out/block").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) {
    targets.push_back("out/block");
  }
#endif
  // A source that cannot be parsed would fail the scan: the refusal comes first.
  tree_.write("broken.py", "def (\n");
  for (const std::string& target : targets) {
    for (const char* option : {"--report", "--write-baseline", "--prune-baseline"}) {
      SCOPED_TRACE(std::string(option) + " " + target);
      const std::string value = std::string(option) == "--report" ? "text=" + target : target;
      const ProcessResult result = scan({option, value});
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "error: " + std::string(option) +
                    " destination is not a file, FIFO or character device: " + target + "\n");
      EXPECT_EQ(result.exit_code, 2);
    }
  }
  EXPECT_EQ(entries("out/dir"), std::vector<std::string>{});
#ifndef _WIN32
  ::close(listener);
  std::vector<std::string> left = {"dir", "socket"};
  if (targets.size() == 3) {
    left = {"block", "dir", "socket"};
  }
  EXPECT_EQ(entries("out"), left);
#endif
}

#ifndef _WIN32
// The document goes through a FIFO or character device, which stays what it was; a link to
// one is still replaced, not followed.
TEST_F(ReportFilesTest, DevicesAndFifosAreWrittenThroughNotReplaced) {
  scan({"--report", "json=out/expected.json"});
  scan({"--write-baseline", "out/expected-baseline.json"});
  const std::string report = file("out/expected.json");
  ASSERT_FALSE(report.empty());
  // The null device's numbers, on a node made in the scratch folder.
  if (::mknod(tree_.path("out/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod needs privileges this run lacks";
  }
  tree_.symlink("null", "out/null-link");
  for (const char* value : {"json=out/null", "text=out/null-link"}) {
    const ProcessResult result = scan({"--report", value});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 1);
  }
  const ProcessResult to_device = scan({"--write-baseline", "out/null"});
  EXPECT_EQ(to_device.err, "");
  EXPECT_EQ(to_device.exit_code, 0);
  struct stat info {};
  ASSERT_EQ(::lstat(tree_.path("out/null").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  ASSERT_EQ(::lstat(tree_.path("out/null-link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(file("out/null-link"), kPlainTextReport);

  for (const bool baseline : {false, true}) {
    SCOPED_TRACE(baseline ? "baseline" : "report");
    const std::string fifo = baseline ? "out/baseline-fifo" : "out/report-fifo";
    ASSERT_EQ(::mkfifo(tree_.path(fifo).c_str(), 0600), 0);
    // The reader waits on the FIFO and gets the whole document once the writer closes it.
    auto received = std::async(std::launch::async, [path = tree_.path(fifo)] {
      const int fd = ::open(path.c_str(), O_RDONLY);
      std::string text;
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
      return text;
    });
    RunOptions options{tree_.root(), {}, {}};
    options.timeout = std::chrono::seconds(60);
    const std::vector<std::string> args =
        baseline ? std::vector<std::string>{"--write-baseline", fifo}
                 : std::vector<std::string>{"--report", "json=" + fifo};
    const ProcessResult written = run_tawn(args, options);
    EXPECT_FALSE(written.timed_out);
    EXPECT_EQ(written.err, "");
    ASSERT_EQ(received.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(received.get(), baseline ? file("out/expected-baseline.json") : report);
    ASSERT_EQ(::lstat(tree_.path(fifo).c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
}

// Runs tawn with its standard output on the scratch file `out/stdout.txt`, as a shell's
// redirection puts it.
ProcessResult run_with_stdout_in_file(const TempTree& tree, std::vector<std::string> args) {
  args.insert(args.begin(),
              {"-c", "exec \"$0\" \"$@\" > out/stdout.txt", testing::tawn_binary().string()});
  return testing::run_process("/bin/sh", args, RunOptions{tree.root(), {}, {}});
}

// /dev/stdout and its kin name the process's own descriptors: the document goes through the
// descriptor, after the primary output, and the file it refers to is not replaced. Each is
// reached through a link in the scratch tree, so that a wrong result replaces that link and
// never the machine's own node; the names as written are classified in the platform tests.
TEST_F(ReportFilesTest, OwnDescriptorsTakeTheDocumentAfterThePrimaryOutput) {
  const std::string primary = scan({"--format", "markdown"}).out;
  scan({"--report", "json=out/expected.json"});
  scan({"--write-baseline", "out/expected-baseline.json"});
  const std::string report = file("out/expected.json");
  const std::pair<const char*, const char*> links[] = {
      {"/dev/stdout", "out/stdout-link"},
      {"/dev/fd/1", "out/fd-link"},
      {"/proc/self/fd/1", "out/proc-link"},
  };
  for (const auto& [target, link] : links) {
    SCOPED_TRACE(target);
    tree_.symlink(target, link);
    const ProcessResult result = run_with_stdout_in_file(
        tree_, {"--format", "markdown", "--report", std::string("json=") + link});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(file("out/stdout.txt"), primary + report);
  }
  // The plain-text output ends with its timing line, which the document follows too.
  const ProcessResult text = run_with_stdout_in_file(tree_, {"--report", "json=out/stdout-link"});
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.exit_code, 1);
  const std::string shared = file("out/stdout.txt");
  const std::size_t timing = shared.find("\nTotal time: ");
  ASSERT_NE(timing, std::string::npos);
  EXPECT_EQ(shared.substr(shared.find('\n', timing + 1) + 1), report);
  const ProcessResult baseline =
      run_with_stdout_in_file(tree_, {"--write-baseline", "out/stdout-link"});
  EXPECT_EQ(baseline.err, "");
  EXPECT_EQ(baseline.exit_code, 0);
  EXPECT_EQ(file("out/stdout.txt"), file("out/expected-baseline.json"));
  for (const auto& [target, link] : links) {
    SCOPED_TRACE(link);
    struct stat info {};
    ASSERT_EQ(::lstat(tree_.path(link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
  }
}
#endif

#ifdef _WIN32
// NUL is the system's device in every folder: written through, no file made in its place.
TEST_F(ReportFilesTest, NullDeviceNameIsWrittenThroughOnWindows) {
  for (const char* value : {"json=NUL", "text=out\\nul"}) {
    SCOPED_TRACE(value);
    const ProcessResult result = scan({"--report", value});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 1);
  }
  EXPECT_EQ(entries("out"), std::vector<std::string>{});
  EXPECT_EQ(entries("."), (std::vector<std::string>{"a.py", "b.py", "out", "pyproject.toml"}));
}
#endif

#ifdef _WIN32
// Windows finds one file under names that differ only in case: such a destination is the file
// it would overwrite.
TEST_F(ReportFilesTest, DestinationsSpelledInAnotherCaseAreTheSameFileOnWindows) {
  tree_.write("debt.json", "");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--report", "text=A.PY"}, "--report destination overlaps a source file: A.PY"},
      {{"A.py", "b.py", "--report", "text=a.py"},
       "--report destination overlaps a source file: a.py"},
      {{"--report", "json=out/r.json", "--report", "text=OUT/R.JSON"},
       "duplicate --report destination: OUT/R.JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult result = scan(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + c.message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  EXPECT_EQ(file("a.py"), kAlpha);
  EXPECT_TRUE(entries("out").empty());
}
#endif

TEST_F(ReportFilesTest, NoFileWhenTheScanFails) {
  tree_.write("broken.py", "def broken(:\n    pass\n");
  const ProcessResult result = scan({"--report", "json=out/r.json"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(entries("out").empty());
}

}  // namespace
}  // namespace tawn
