/*
 * Checks how the binary ends when standard output or standard error cannot be written, because it
 * goes to a full device or to a pipe whose reader has gone. The fixture tree holds two sample
 * sources and a clean file, and run launches the binary in that tree with each stream routed to a
 * StreamTarget. Each entry of kPrintingRuns is first run with its output collected, to prove it
 * prints and ends as expected, so that the failure seen afterwards comes from the stream alone.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::run_tawn;
using testing::RunOptions;
using testing::StreamTarget;
using testing::TempTree;

class OutputStreamsTest : public ::testing::Test {
 protected:
  OutputStreamsTest() {
    tree_.write("a.py", e2e::kAlpha);
    tree_.write("b.py", e2e::kBeta);
    tree_.write("clean.py", "x = 1\n");
  }

  ProcessResult run(const std::vector<std::string>& args,
                    StreamTarget stdout_target,
                    StreamTarget stderr_target = StreamTarget::Collect) const {
    RunOptions options;
    options.cwd = tree_.root();
    options.stdout_target = stdout_target;
    options.stderr_target = stderr_target;
    return run_tawn(args, options);
  }

  TempTree tree_;
};

// Runs that answer on standard output, with the exit code they end with when it arrives.
struct PrintingRun {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
};

// The exit codes span 0, 1 and 2, so each outcome is shown turning into exit code 2 when its
// output cannot be delivered.
const PrintingRun kPrintingRuns[] = {
    {"clean JSON scan", {"--no-config", "--json", "clean.py"}, 0},
    {"clean text scan", {"--no-config", "clean.py"}, 0},
    {"text scan with findings", {"--no-config", "."}, 1},
    {"JSON error document", {"--no-config", "--json", "missing"}, 2},
    {"file list", {"--no-config", "--list-files"}, 0},
    {"help", {"--help"}, 0},
    {"version", {"--version"}, 0},
};

TEST_F(OutputStreamsTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
  for (const PrintingRun& c : kPrintingRuns) {
    SCOPED_TRACE(c.name);
    const ProcessResult delivered = run(c.args, StreamTarget::Collect);
    // Without delivered output there would be no write to fail below.
    ASSERT_EQ(delivered.exit_code, c.exit_code);
    ASSERT_FALSE(delivered.out.empty());
    const ProcessResult full = run(c.args, StreamTarget::DevFull);
    EXPECT_EQ(full.err, testing::rejected_write_error());
    EXPECT_EQ(full.exit_code, 2);
  }
}

TEST_F(OutputStreamsTest, ReaderThatClosedThePipeEndsTheRunQuietlyWithExitTwo) {
  for (const PrintingRun& c : kPrintingRuns) {
    SCOPED_TRACE(c.name);
    // A reader that closed the pipe ends the run with no message and exit code 2, not with death
    // by signal.
    const ProcessResult closed = run(c.args, StreamTarget::BrokenPipe);
    EXPECT_EQ(closed.err, "");
    EXPECT_EQ(closed.exit_code, 2);
  }
}

TEST_F(OutputStreamsTest, WriteFailureFollowsWhatTheRunHadForStandardError) {
  // The unparsable file makes --keep-going report a failure on standard error before the output
  // write fails, so both messages must appear, in that order.
  tree_.write("broken.py", "(\n");
  const ProcessResult result = run({"--no-config", "--keep-going"}, StreamTarget::DevFull);
  EXPECT_EQ(result.err,
            "error: failed to prepare Python source: " + tree_.root().string() +
                testing::native_separators("/./broken.py") +
                ": '(' was never closed at line 1, column 1\n" + testing::rejected_write_error());
  EXPECT_EQ(result.exit_code, 2);
}

TEST_F(OutputStreamsTest, StandardErrorThatCannotBeWrittenKeepsTheOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"operational error", {"--no-config", "missing"}},
      {"usage error", {"--jsn"}},
  };
  // Either way standard error fails, the outcome must stay exit code 2 with nothing on standard
  // output.
  for (const StreamTarget target : {StreamTarget::DevFull, StreamTarget::BrokenPipe}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const ProcessResult result = run(c.args, StreamTarget::Collect, target);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.exit_code, 2);
    }
    // Neither stream can be written: still an ordinary failure, not a signal.
    EXPECT_EQ(run({"--no-config", "."}, target, target).exit_code, 2);
  }
}

}  // namespace
}  // namespace tawn
