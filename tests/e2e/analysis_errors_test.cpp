/*
 * End-to-end checks that failing runs of the tawn binary report the right error. The cases are
 * sources that are not UTF-8 or do not parse, option conflicts, bad --stdin-path values,
 * non-regular inputs and missing paths. The fixture builds a project whose configuration excludes
 * generated/ and holds one valid good.py. scan runs the binary from the project root, and
 * expect_error checks the plain-text form of a failure. On POSIX systems, FifoReleaser keeps a
 * FIFO source from blocking a run that opens it.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

#ifndef _WIN32
// While alive, keeps opening and closing the writing end of a FIFO whenever a reader waits on
// it, so that a binary that blocks on the FIFO gets end-of-file instead of hanging the test.
class FifoReleaser {
 public:
  // thread_ is declared after path_ and done_, so both are initialized before the thread starts
  // reading them.
  explicit FifoReleaser(std::filesystem::path path)
      : path_(std::move(path)), thread_([this] { release_readers(); }) {}
  ~FifoReleaser() {
    // The loop checks done_ before each attempt, so join returns within about one 5 ms pause.
    done_ = true;
    thread_.join();
  }
  FifoReleaser(const FifoReleaser&) = delete;
  FifoReleaser& operator=(const FifoReleaser&) = delete;

 private:
  void release_readers() {
    while (!done_) {
      // Opening a FIFO for writing with O_NONBLOCK fails at once while no reader has it open, so
      // the loop never blocks. Once a reader waits, the open succeeds, and the immediate close
      // gives that reader end-of-file.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::filesystem::path path_;
  // It is atomic because the destructor writes it while the thread reads it.
  std::atomic<bool> done_{false};
  std::thread thread_;
};
#endif

class AnalysisErrorsTest : public ::testing::Test {
 protected:
  AnalysisErrorsTest() {
    tree_.write("pyproject.toml", "[tool.tawn]\nexclude = [\"generated/\"]\n");
    tree_.write("good.py", "x = 1\n");
  }

  // options is taken by value so its cwd can be replaced; every scan runs from the project root
  // whatever the caller set.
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

  // "/elsewhere/x.py" made absolute: on Windows it lies on the drive of the current directory.
  std::string absolute_elsewhere() const {
#ifdef _WIN32
    // root_name is the drive, for example C:, which gives C:/elsewhere/x.py.
    return tree_.root().root_name().string() + "/elsewhere/x.py";
#else
    return "/elsewhere/x.py";
#endif
  }
  // The project root as found from the current directory: the search path "." made absolute
  // without resolving it.
  std::string search_root() const {
    return testing::joined_text(tree_.root(), ".");
  }

  TempTree tree_;
};

TEST_F(AnalysisErrorsTest, UnreadableSourcesAreReadErrors) {
  struct Case {
    const char* name;
    std::string content;
  };
  // Each content holds bytes that are not valid UTF-8. The binary case passes an explicit length
  // so that its embedded zero bytes are kept.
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
    // The message names the file by the path tree_.write returned, although the command line gives
    // only the bare name.
    expect_error(scan({c.name}), "failed to read " + path.string() + ": file is not valid UTF-8");
    std::filesystem::remove(path);
  }
}

// A name found by the walk shows as UTF-8 in the message, whatever the system's code page.
TEST_F(AnalysisErrorsTest, ReadErrorsShowNamesBeyondAsciiAsUtf8) {
  // The directory and file names are written as UTF-8 bytes, while the content is not valid UTF-8.
  tree_.write("caf\xc3\xa9/na\xc3\xafve.py", std::string("name = 'caf\xe9'\n"));
  // With no paths given, the run walks ".". The reported path is therefore the root, then /./,
  // then the found names, with the platform's separators.
  expect_error(scan({}),
               "failed to read " + util::path_text(tree_.root()) +
                   testing::native_separators("/./caf\xc3\xa9/na\xc3\xafve.py") +
                   ": file is not valid UTF-8");
}

TEST_F(AnalysisErrorsTest, UnparsableSourcesAreParseErrorsWithoutCrashing) {
  // Nesting 100000 levels deep, and 50000 brackets in the list case, checks that deep input ends
  // in a parse error with a position rather than a crash.
  const std::string deep =
      "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n";
  const std::string deep_list = "x = " + std::string(50000, '[') + std::string(50000, ']') + "\n";
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"syntax.py", "def broken(:\n    pass\n"},
      // Not "nul.py": Windows takes that name for its null device.
      {"nul_byte.py", std::string("x = 1\n\0\n", 8)},
      {"deep.py", deep},
      {"deep_list.py", deep_list},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = tree_.write(c.name, c.content);
    const ProcessResult result = scan({c.name});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 2);
    const std::string prefix = "error: failed to prepare Python source: " + path.string() + ": ";
    // The rest of the message must end with a line and a column, whatever the parser's wording.
    const std::regex position(".+ at line [0-9]+, column [0-9]+\n");
    EXPECT_TRUE(
        result.err.starts_with(prefix) &&
        std::regex_match(result.err.substr(std::min(prefix.size(), result.err.size())), position))
        << result.err;
    std::filesystem::remove(path);
  }
}

TEST_F(AnalysisErrorsTest, JsonFormatPrintsTheErrorDocument) {
  tree_.write("latin1.py", std::string("name = 'caf\xe9'\n"));
  const ProcessResult result = scan({"--json", "latin1.py"});
  EXPECT_EQ(result.out,
            testing::json_error_document(
                "read",
                "\"failed to read " + testing::json_escaped(tree_.path("latin1.py").string()) +
                    ": file is not valid UTF-8\"",
                "\"latin1.py\"") +
                "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 2);
}

TEST_F(AnalysisErrorsTest, OptionChecksInOrder) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case pairs options that cannot go together. The whole of standard error must be the one
  // expected message.
  const Case cases[] = {
      {{"--summary-only", "--format", "markdown"}, testing::kSummaryOnlyFormats},
      {{"--format", "sarif", "--color", "always"}, testing::kColorNeedsText},
      {{"--list-files", "--show-source"}, testing::kShowSourceWithListFiles},
      {{"--show-config", "--color", "never"}, testing::kColorWithShowConfig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expect_error(scan(c.args), c.message);
  }
  // --json also turns an option error into a configuration error document on standard output,
  // leaving standard error empty.
  const ProcessResult json = scan({"--json", "--color", "always"});
  EXPECT_EQ(json.out,
            testing::json_error_document("configuration",
                                         "\"" + std::string(testing::kColorNeedsText) + "\"") +
                "\n");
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
  // upper.PY is refused like notes.txt, so the suffix test is case-sensitive. ../x.py leaves the
  // project, and an absolute path is reported after being made absolute against the current drive.
  const Case cases[] = {
      {"notes.txt", testing::kStdinPathNotPython},
      {"upper.PY", testing::kStdinPathNotPython},
      {"generated/x.py", "--stdin-path is excluded by Tawn configuration: generated/x.py"},
      {"../x.py",
       "invalid --stdin-path ../x.py: path " +
           testing::quoted(testing::joined_text(search_root(), "../x.py")) +
           " is not a canonical project-relative path"},
      {"/elsewhere/x.py",
       "invalid --stdin-path /elsewhere/x.py: path " + testing::quoted(absolute_elsewhere()) +
           " is outside project root " + testing::quoted(search_root())},
#ifdef _WIN32
      // The quoted form shows each backslash of a Windows path as two.
      {"D:\\elsewhere\\x.py",
       "invalid --stdin-path D:\\elsewhere\\x.py: path \"D:\\\\elsewhere\\\\x.py\" is outside "
       "project root " +
           testing::quoted(search_root())},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    expect_error(scan({"--stdin-path", c.value}, options), c.message);
  }
  // Hidden directories and ignore files do not apply to the virtual source.
  tree_.write(".gitignore", "ignored.py\n");
  // The run succeeds although a walk would skip .hidden/ignored.py for both its hidden directory
  // and the ignore file.
  const ProcessResult accepted = scan({"--stdin-path", ".hidden/ignored.py"}, options);
  EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
}

#ifndef _WIN32
// A FIFO has no counterpart inside a Windows directory tree.
TEST_F(AnalysisErrorsTest, NonRegularInputIsAReadErrorWithoutBlocking) {
  // The FIFO gets a .py name so that it is taken as a Python source.
  const std::filesystem::path fifo = tree_.root() / "pipe.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The releaser lives until the end of the test, so each run that opens the FIFO gets end-of-file
  // instead of waiting for a writer.
  const FifoReleaser releaser(fifo);
  const std::string message = "failed to read " + fifo.string() + ": not a regular file";
  // The same read error is expected in three settings: the FIFO alone, the FIFO beside a valid
  // file under four workers, and --suppression-status mode.
  const std::vector<std::string> failing[] = {
      {"pipe.py"},
      {"--workers", "4", "good.py", "pipe.py"},
      {"--suppression-status", "pipe.py"},
  };
  for (const auto& args : failing) {
    SCOPED_TRACE(args.front());
    expect_error(scan(args), message);
  }
  // With --keep-going and --json, the error is collected into the document, yet the exit code is
  // still 2.
  const ProcessResult collected = scan({"--json", "--keep-going", "good.py", "pipe.py"});
  EXPECT_NE(collected.out.find("\"message\": \"" + message + "\""), std::string::npos)
      << collected.out;
  EXPECT_EQ(collected.exit_code, 2);
}
#endif

TEST_F(AnalysisErrorsTest, MissingPathIsADiscoveryError) {
  const ProcessResult result = scan({".", "missing"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_code, 2);
  // rfind from position 0 tests for a prefix; the rest of the message is not checked.
  EXPECT_EQ(result.err.rfind("error: failed to discover Python files: ", 0), 0u) << result.err;
}

}  // namespace
}  // namespace tawn
