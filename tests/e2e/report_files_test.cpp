#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <future>

#include "support/as_other_user.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// A directory in a destination's place fails as the replacement meets it: a path without a
// final name in the create, an existing directory at the rename, with nothing left behind.
TEST_F(ReportFilesTest, DirectoryDestinationsFailInTheReplacement) {
  tree_.mkdir("out/dir");
  const std::string in_the_way = testing::directory_in_the_way_error();
  struct Case {
    const char* option;
    const char* path;
    std::string message;
  };
  std::vector<Case> cases = {
      {"--report", ".", "failed to open report destination .: path is a directory"},
      {"--report", "..", "failed to open report destination ..: path is a directory"},
      {"--report", "out/..", "failed to open report destination out/..: path is a directory"},
      {"--report", "out/dir", "failed to replace report destination out/dir: " + in_the_way},
      {"--write-baseline",
       "..",
       "failed to write baseline: failed to write baseline \"..\": path is a directory"},
  };
#ifndef _WIN32
  cases.insert(cases.end(),
               {{"--write-baseline",
                 "out/dir",
                 "failed to write baseline: failed to write baseline \"out/dir\": Is a directory"},
                // The file to prune is read before it is written.
                {"--prune-baseline",
                 "out/dir",
                 "failed to load baseline: failed to read baseline \"out/dir\": Is a directory"}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.path);
    const std::string value =
        std::string(c.option) == "--report" ? std::string("text=") + c.path : std::string(c.path);
    const ProcessResult result = scan({c.option, value});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + c.message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  const ProcessResult json = scan({"--json", "--report", "json=out/dir"});
  EXPECT_EQ(json.out,
            testing::json_error_document(
                "output",
                testing::quoted("failed to replace report destination out/dir: " + in_the_way),
                "\"out/dir\"") +
                "\n");
  EXPECT_EQ(json.exit_code, 2);
  EXPECT_EQ(entries("out"), std::vector<std::string>{"dir"});
  EXPECT_EQ(entries("out/dir"), std::vector<std::string>{});
  EXPECT_EQ(entries("."), (std::vector<std::string>{"a.py", "b.py", "out", "pyproject.toml"}));
}

#ifndef _WIN32
// What no write may take is refused before the scan, by the option that names it, and stays as
// it was: a socket or block device, which a rename would replace; a link that leads anywhere but
// to a regular file, which would be replaced in the place of what it leads to; and one of the
// process's own descriptors that is closed or open only for reading. Descriptors are reached
// through links in the scratch tree only.
TEST_F(ReportFilesTest, DestinationsNoWriteMayTakeAreRefusedBeforeTheScan) {
  tree_.mkdir("out/dir");
  ASSERT_EQ(::mkfifo(tree_.path("out/fifo").c_str(), 0600), 0);
  const int listener = tree_.bind_socket("out/socket");
  ASSERT_GE(listener, 0);
  const std::string not_writable = "is not a file, FIFO or character device";
  const std::string link = "is a link to something other than a file";
  const std::string descriptor = "is not a descriptor open for writing";
  std::vector<std::pair<std::string, std::string>> targets = {
      {"out/socket", not_writable},
      {"out/dir-link", link},
      {"out/socket-link", link},
      {"out/fifo-link", link},
      {"out/fds-link", link},  // a slip for a descriptor: the descriptor folder itself
      {"out/closed-link", descriptor},
      {"out/stdin-link", descriptor},
  };
  tree_.symlink("dir", "out/dir-link");
  tree_.symlink("socket", "out/socket-link");
  tree_.symlink("fifo", "out/fifo-link");
  tree_.symlink("/dev/fd", "out/fds-link");
  tree_.symlink("/proc/self/fd/9", "out/closed-link");
  tree_.symlink("/dev/fd/0", "out/stdin-link");
  // The loop and null device numbers, on nodes made here; the block device is never opened.
  if (::mknod(tree_.path("out/block").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0 &&
      ::mknod(tree_.path("out/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    tree_.symlink("block", "out/block-link");
    tree_.symlink("null", "out/null-link");
    targets.insert(
        targets.end(),
        {{"out/block", not_writable}, {"out/block-link", link}, {"out/null-link", link}});
  }
  // A source that cannot be parsed would fail the scan: the refusal comes first.
  tree_.write("broken.py", "def (\n");
  tree_.write("out/input.txt", "");
  for (const auto& [target, what] : targets) {
    for (const char* option : {"--report", "--write-baseline", "--prune-baseline"}) {
      SCOPED_TRACE(std::string(option) + " " + target);
      const std::string value = std::string(option) == "--report" ? "text=" + target : target;
      const std::string message = std::string(option) + " destination " + what + ": " + target;
      // Standard input open only for reading; descriptor 9 closed.
      const ProcessResult result = testing::run_process("/bin/sh",
                                                        {"-c",
                                                         "exec \"$0\" \"$@\" < out/input.txt 9>&-",
                                                         testing::tawn_binary().string(),
                                                         option,
                                                         value},
                                                        RunOptions{tree_.root(), {}, {}});
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "error: " + message + "\n");
      EXPECT_EQ(result.exit_code, 2);
      if (std::string(option) == "--report") {
        const ProcessResult json = testing::run_process("/bin/sh",
                                                        {"-c",
                                                         "exec \"$0\" \"$@\" < out/input.txt 9>&-",
                                                         testing::tawn_binary().string(),
                                                         "--json",
                                                         option,
                                                         value},
                                                        RunOptions{tree_.root(), {}, {}});
        EXPECT_EQ(json.out,
                  testing::json_error_document("configuration", testing::quoted(message)) + "\n");
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(json.exit_code, 2);
      }
    }
  }
  ::close(listener);
  struct stat info {};
  for (const auto& [target, what] : targets) {
    SCOPED_TRACE(target);
    ASSERT_EQ(::lstat(tree_.path(target).c_str(), &info), 0);
    EXPECT_EQ(S_ISLNK(info.st_mode), target.ends_with("-link"));
  }
  EXPECT_EQ(file("out/input.txt"), "");
  EXPECT_EQ(entries("out/dir"), std::vector<std::string>{});
}
#endif

#ifndef _WIN32
// The document goes through a FIFO or character device, which stays what it was; a link that
// leads to a regular file or nowhere is replaced, not followed.
TEST_F(ReportFilesTest, DevicesAndFifosAreWrittenThroughNotReplaced) {
  scan({"--report", "json=out/expected.json"});
  scan({"--write-baseline", "out/expected-baseline.json"});
  const std::string report = file("out/expected.json");
  ASSERT_FALSE(report.empty());
  // The null device's numbers, on a node made in the scratch folder.
  if (::mknod(tree_.path("out/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod needs privileges this run lacks";
  }
  tree_.write("out/old.txt", "old");
  tree_.symlink("old.txt", "out/file-link");
  tree_.symlink("missing.txt", "out/dangling-link");
  for (const char* value : {"json=out/null", "text=out/file-link", "text=out/dangling-link"}) {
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
  for (const char* link : {"out/file-link", "out/dangling-link"}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(::lstat(tree_.path(link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(file(link), kPlainTextReport);
  }
  EXPECT_EQ(file("out/old.txt"), "old");
  EXPECT_FALSE(std::filesystem::exists(tree_.path("out/missing.txt")));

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
  // From the scratch tree up to the root, for a link that climbs to /proc.
  std::string up;
  for (const auto& part : tree_.root().relative_path()) {
    if (!part.empty()) {
      up += "../";
    }
  }
  tree_.symlink("/dev/fd", "out/fds");
  const std::pair<std::string, std::string> links[] = {
      {"/dev/stdout", "out/stdout-link"},
      {"/dev/fd/1", "out/fd-link"},
      {"/proc/self/fd/1", "out/proc-link"},
      {"/proc/thread-self/fd/1", "out/thread-link"},
      {"/dev/fd/../fd/1", "out/climbing-link"},
      {"../" + up + "proc/self/fd/1", "out/relative-link"},
      {"fds/1", "out/folder-link"},
  };
  for (const auto& [target, link] : links) {
    SCOPED_TRACE(target);
    tree_.symlink(target, link);
    const ProcessResult result =
        run_with_stdout_in_file(tree_, {"--format", "markdown", "--report", "json=" + link});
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
  // An entry in a folder that leads to the descriptor folder is a descriptor too.
  const ProcessResult in_folder =
      run_with_stdout_in_file(tree_, {"--format", "markdown", "--report", "json=out/fds/1"});
  EXPECT_EQ(in_folder.err, "");
  EXPECT_EQ(in_folder.exit_code, 1);
  EXPECT_EQ(file("out/stdout.txt"), primary + report);
}

// Runs `command`, a shell command line in which "$0" is the binary and "$@" the arguments, in
// the scratch tree.
ProcessResult run_in_shell(const TempTree& tree,
                           const std::string& command,
                           std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", command, testing::tawn_binary().string()});
  return testing::run_process("/bin/sh", args, RunOptions{tree.root(), {}, {}});
}

// Documents written one after the other into one file, pipe or device lose nothing: such
// destinations clash only as one descriptor or one name, or on a regular file as two open files
// (below). What they lead to still must not be a file the run reads.
TEST_F(ReportFilesTest, DescriptorsAndDevicesClashOnlyByName) {
  tree_.symlink("/dev/stdout", "out/stdout-link");
  tree_.symlink("/dev/stderr", "out/stderr-link");
  tree_.symlink("/dev/fd/1", "out/fd-link");
  scan({"--report", "json=out/expected.json"});
  const std::string report = file("out/expected.json");
  const std::string primary = scan({"--format", "markdown"}).out;

  const ProcessResult shared = run_in_shell(tree_,
                                            "exec \"$0\" \"$@\" > out/shared.txt 2>&1",
                                            {"--format",
                                             "markdown",
                                             "--report",
                                             "json=out/stdout-link",
                                             "--report",
                                             "text=out/stderr-link"});
  EXPECT_EQ(shared.exit_code, 1);
  EXPECT_EQ(file("out/shared.txt"), primary + report + kPlainTextReport);

  const ProcessResult piped = run_in_shell(tree_,
                                           "\"$0\" \"$@\" 2>&1 | cat > out/piped.txt",
                                           {"--format",
                                            "markdown",
                                            "--report",
                                            "json=out/stdout-link",
                                            "--report",
                                            "text=out/stderr-link"});
  EXPECT_EQ(piped.exit_code, 0);  // the pipeline's status is cat's
  EXPECT_EQ(file("out/piped.txt"), primary + report + kPlainTextReport);

  if (::mknod(tree_.path("out/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const ProcessResult device =
        run_in_shell(tree_,
                     "exec \"$0\" \"$@\" > out/null",
                     {"--report", "json=out/stdout-link", "--report", "sarif=out/null"});
    EXPECT_EQ(device.err, "");
    EXPECT_EQ(device.exit_code, 1);
  }

  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"exec \"$0\" \"$@\" > out/stdout.txt",
       {"--report", "json=out/stdout-link", "--report", "text=out/fd-link"},
       "duplicate --report destination: out/fd-link"},
      // The file replaced under the descriptor would lose the descriptor's document.
      {"exec \"$0\" \"$@\" > out/stdout.txt",
       {"--report", "json=out/stdout-link", "--report", "text=out/stdout.txt"},
       "duplicate --report destination: out/stdout.txt"},
      // Standard output itself leads there: the first value is refused already.
      {"exec \"$0\" \"$@\" > out/stdout.txt",
       {"--report", "text=out/stdout.txt", "--report", "json=out/stdout-link"},
       "duplicate --report destination: out/stdout.txt"},
      {"exec \"$0\" \"$@\" >> a.py",
       {"--report", "json=out/stdout-link"},
       "--report destination overlaps a source file: out/stdout-link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult result = run_in_shell(tree_, c.command, c.args);
    EXPECT_EQ(result.err, "error: " + c.message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  EXPECT_EQ(file("a.py"), kAlpha);
}

// The standard streams and the process's descriptors are known by the file they lead to: a
// destination that would replace, or write over, the file behind standard output or error or
// another descriptor opened on it apart is a duplicate in every mode, and the file behind
// standard input, read as the virtual source, is a source. Descriptors that share one open file
// still take their documents one after the other.
TEST_F(ReportFilesTest, StandardStreamsAndDescriptorsAreKnownByTheirFiles) {
  for (const char* descriptor : {"0", "3", "4"}) {
    tree_.symlink(std::string("/proc/self/fd/") + descriptor,
                  std::string("out/fd") + descriptor + "-link");
  }
  struct Case {
    std::string redirections;
    std::vector<std::string> args;
    std::string message;
    const char* error_file;  // where standard error leads, when not to the test
  };
  const std::vector<std::string> stdin_run = {"--stdin-path", "v.py", "--report"};
  const auto with = [](std::vector<std::string> first, std::vector<std::string> more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  const Case cases[] = {
      {"< out/v.src",
       with(stdin_run, {"json=out/v.src", "."}),
       "--report destination overlaps a source file: out/v.src",
       nullptr},
      {"0<> out/v.src",
       with(stdin_run, {"json=out/fd0-link", "."}),
       "--report destination overlaps a source file: out/fd0-link",
       nullptr},
      {"< out/v.src 3>> out/v.src",
       with(stdin_run, {"json=out/fd3-link", "."}),
       "--report destination overlaps a source file: out/fd3-link",
       nullptr},
      {"> out/out.txt",
       {"--report", "text=out/out.txt"},
       "duplicate --report destination: out/out.txt",
       nullptr},
      {"2> out/err.txt",
       {"--report", "json=out/err.txt"},
       "duplicate --report destination: out/err.txt",
       "out/err.txt"},
      {"> out/out.txt",
       {"--write-baseline", "out/out.txt"},
       "duplicate --write-baseline destination: out/out.txt",
       nullptr},
      {"> out/out.txt",
       {"--suppression-status", "--report", "json=out/out.txt"},
       "duplicate --report destination: out/out.txt",
       nullptr},
      {"> out/out.txt",
       {"--explain-path", "a.py", "--report", "json=out/out.txt"},
       "duplicate --report destination: out/out.txt",
       nullptr},
      {"3> out/f 4> out/f",
       {"--report", "json=out/fd3-link", "--report", "text=out/fd4-link"},
       "duplicate --report destination: out/fd4-link",
       nullptr},
      {"3> out/f 4> out/f",
       {"--explain-path", "a.py", "--report", "json=out/fd3-link", "--report", "json=out/fd4-link"},
       "duplicate --report destination: out/fd4-link",
       nullptr},
      {"> out/out.txt 3> out/out.txt",
       {"--report", "json=out/fd3-link"},
       "duplicate --report destination: out/fd3-link",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirections + " " + c.message);
    tree_.write("out/v.src", kAlpha);
    const ProcessResult result =
        run_in_shell(tree_, "exec \"$0\" \"$@\" " + c.redirections, c.args);
    const std::string error = "error: " + c.message + "\n";
    EXPECT_EQ(c.error_file ? file(c.error_file) : result.err, error);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(file("out/v.src"), kAlpha);
  }
  const ProcessResult shared =
      run_in_shell(tree_,
                   "exec \"$0\" \"$@\" 3> out/f 4>&3",
                   {"--report", "json=out/fd3-link", "--report", "text=out/fd4-link"});
  EXPECT_EQ(shared.err, "");
  EXPECT_EQ(shared.exit_code, 1);
  scan({"--report", "json=out/expected.json"});
  EXPECT_EQ(file("out/f"), file("out/expected.json") + kPlainTextReport);
}

// A pruned baseline is rewritten from what was read in it, so only a regular file (or a link to
// one) is pruned: a FIFO, a device or a descriptor is refused before anything is read or
// written, and a baseline open on a descriptor keeps its bytes.
TEST_F(ReportFilesTest, PruneRewritesOnlyARegularFile) {
  ASSERT_EQ(scan({"--write-baseline", "out/bl.json"}).exit_code, 0);
  tree_.write("b.py", "x = 1\n");  // the accepted debt is gone: a prune would shorten the file
  const std::string baseline = file("out/bl.json");
  ASSERT_EQ(::mkfifo(tree_.path("out/fifo").c_str(), 0600), 0);
  tree_.symlink("/proc/self/fd/3", "out/fd3-link");
  std::vector<std::string> targets = {"out/fifo", "out/fd3-link"};
  if (::mknod(tree_.path("out/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    targets.push_back("out/null");
  }
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const ProcessResult result =
        run_in_shell(tree_, "exec \"$0\" \"$@\" 3<>out/bl.json", {"--prune-baseline", target});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "error: --prune-baseline destination is not a regular file: " + target + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  EXPECT_EQ(file("out/bl.json"), baseline);
  tree_.symlink("bl.json", "out/bl-link");
  const ProcessResult pruned = scan({"--prune-baseline", "out/bl-link"});
  EXPECT_EQ(pruned.exit_code, 0) << pruned.err;
  EXPECT_NE(file("out/bl-link"), baseline);
}

// Two names of one file that does not exist yet are one destination: with a folder bound onto
// another in a mount namespace of the run's own, the second name is a duplicate, and nothing
// is written.
TEST_F(ReportFilesTest, TwoNamesOfOneNewFileAreDuplicates) {
  tree_.mkdir("A");
  tree_.mkdir("B");
  const ProcessResult bound = testing::run_process(
      "/usr/bin/unshare",
      {"--mount", "--propagation", "private", "/bin/sh", "-c", "mount --bind A B"},
      RunOptions{tree_.root(), {}, {}});
  if (bound.exit_code != 0) {
    GTEST_SKIP() << "no private mount namespace here: " << bound.err;
  }
  const ProcessResult result = testing::run_process("/usr/bin/unshare",
                                                    {"--mount",
                                                     "--propagation",
                                                     "private",
                                                     "/bin/sh",
                                                     "-c",
                                                     "mount --bind A B && exec \"$0\" \"$@\"",
                                                     testing::tawn_binary().string(),
                                                     "--report",
                                                     "json=A/r.json",
                                                     "--report",
                                                     "sarif=B/r.json"},
                                                    RunOptions{tree_.root(), {}, {}});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "error: duplicate --report destination: B/r.json\n");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(entries("A"), std::vector<std::string>{});
  EXPECT_EQ(entries("B"), std::vector<std::string>{});
}
// A prune through a link rewrites the baseline the link leads to, in that file's folder, and
// the link stays.
TEST_F(ReportFilesTest, PruneThroughALinkRewritesTheFileItRead) {
  tree_.mkdir("kept");
  ASSERT_EQ(scan({"--write-baseline", "kept/real.json"}).exit_code, 0);
  tree_.write("b.py", "x = 1\n");  // the accepted debt is gone: a prune shortens the file
  const std::string baseline = file("kept/real.json");
  tree_.symlink("../kept/real.json", "out/link.json");
  const ProcessResult pruned = scan({"--prune-baseline", "out/link.json"});
  EXPECT_EQ(pruned.err, "");
  EXPECT_EQ(pruned.exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(tree_.path("out/link.json")));
  EXPECT_NE(file("kept/real.json"), baseline);
  EXPECT_EQ(entries("out"), std::vector<std::string>{"link.json"});
  EXPECT_EQ(entries("kept"), std::vector<std::string>{"real.json"});
}

// An absolute destination as long as the system takes is written: its temporary sibling is
// reached through the folder, not by a longer path.
TEST_F(ReportFilesTest, DestinationAtThePathLimitIsWritten) {
  std::filesystem::path folder = tree_.path("out");
  constexpr std::size_t kLongest = 4094;
  while (folder.native().size() + 1 + 200 + 1 + 20 < kLongest) {
    folder /= std::string(200, 'd');
  }
  std::filesystem::create_directories(folder);
  const std::filesystem::path target =
      folder / std::string(kLongest - folder.native().size() - 1, 'r');
  ASSERT_EQ(target.native().size(), kLongest);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--report", "json=" + target.native()},
        std::vector<std::string>{"--write-baseline", target.native()}}) {
    SCOPED_TRACE(args.front());
    const ProcessResult result = scan(args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(target).substr(0, 1), "{");
  }
}

// A baseline written through a descriptor fails as every baseline write does.
TEST_F(ReportFilesTest, FailedDescriptorWriteOfABaselineSaysWhatFailed) {
  tree_.symlink("/proc/self/fd/1", "out/fd1");
  RunOptions options{tree_.root(), {}, {}};
  options.stdout_target = testing::StreamTarget::BrokenPipe;
  const ProcessResult result = run_tawn({"--write-baseline", "out/fd1"}, options);
  EXPECT_EQ(result.err,
            "error: failed to write baseline: failed to write baseline \"out/fd1\": " +
                std::string(std::strerror(EPIPE)) + "\n");
  EXPECT_EQ(result.exit_code, 2);
}

// In a sticky folder only an entry's owner and the folder's owner may replace it, and the
// system keeps even root from writing into another user's file there: such an entry is refused
// before the scan, by root too; the folder's owner's entries and those of plain folders are not.
TEST_F(ReportFilesTest, AnotherUsersEntryInAStickyFolderIsRefusedBeforeTheScan) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to make files of other users";
  }
  constexpr uid_t kOther = testing::kNobody;
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    bool refused;
  };
  const Case cases[] = {
      {"sticky folder of root", 01777, 0, true},
      {"sticky folder of the entry's owner", 01777, kOther, false},
      {"plain folder", 0777, 0, false},
  };
  for (const Case& c : cases) {
    for (const char* option : {"--report", "--write-baseline"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + option);
      tree_.write("out/r.json", "theirs");
      ASSERT_EQ(::chown(tree_.path("out/r.json").c_str(), kOther, kOther), 0);
      ASSERT_EQ(::chmod(tree_.path("out/r.json").c_str(), 0666), 0);
      ASSERT_EQ(::chown(tree_.path("out").c_str(), c.folder_owner, c.folder_owner), 0);
      ASSERT_EQ(::chmod(tree_.path("out").c_str(), c.folder_mode), 0);
      const std::string value =
          std::string(option) == "--report" ? "json=out/r.json" : "out/r.json";
      const ProcessResult result = scan({option, value});
      if (c.refused) {
        EXPECT_EQ(result.err,
                  "error: " + std::string(option) +
                      " destination is another user's entry in a sticky folder: out/r.json\n");
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(file("out/r.json"), "theirs");
      } else {
        EXPECT_EQ(result.err, "");
        EXPECT_NE(file("out/r.json"), "theirs");
      }
      EXPECT_EQ(entries("out"), std::vector<std::string>{"r.json"});
    }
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
