// A run whose memory runs out, on the calling thread or on a worker, ends as an operational
// error. The child runs under an address-space limit that a scan of two small files fits in and
// a scan of the generated tree does not.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// Room for the program and its threads with some to spare, and well below what the two large
// sources need: each is read, tokenized and normalized whole.
constexpr std::uint64_t kAddressSpaceLimit = std::uint64_t{64} << 20;

// Room as well for what the corpus sets aside for the two large sources once the pool has
// started, and still well below what preparing them takes.
constexpr std::uint64_t kRoomForTheCorpus = std::uint64_t{112} << 20;

// About 10 MB of distinct, well-formed functions.
std::string large_source() {
  std::string text;
  for (int i = 0; i < 64000; ++i) {
    const std::string n = std::to_string(i);
    text += "def function_" + n + "(alpha, beta):\n    total = alpha + beta * " + n +
            "\n    for item in range(total):\n        if item % 3 == 0:\n"
            "            total -= item\n    return total\n\n";
  }
  return text;
}

const char* const kOldReport = "the report of an earlier run\n";

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "the address-space limit is a POSIX resource limit";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any such limit";
#endif
    const std::string text = large_source();
    large_.write("a.py", text);
    large_.write("b.py", text);
    // Valid, but nested too deeply for any thread's stack but one of its own, which is far
    // larger than the limit.
    deep_.write("deep.py", "x = " + std::string(5966, '-') + "1\n");
    small_.write("a.py", "x = 1\n");
    small_.write("b.py", "y = 2\n");
    out_.write("report.json", kOldReport);
  }

  ProcessResult scan(const TempTree& tree,
                     std::vector<std::string> args,
                     std::uint64_t limit = kAddressSpaceLimit) const {
    args.insert(args.end(),
                {"--no-config",
                 "--report",
                 "json=" + util::path_text(out_.path("report.json")),
                 util::path_text(tree.root())});
    RunOptions options;
    options.address_space_limit = limit;
    return run_tawn(args, options);
  }

  // Scans `tree` under `limit` with 1, 2 and 4 workers: each run fails on `first`, a source
  // that is not valid UTF-8, and leaves the report as it was.
  void expect_every_worker_count_fails_on(const TempTree& tree,
                                          const std::string& first,
                                          std::uint64_t limit) const {
    for (const char* workers : {"1", "2", "4"}) {
      SCOPED_TRACE(workers);
      const ProcessResult result = scan(tree, {"--workers", workers}, limit);
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "error: failed to read " + util::path_text(tree.path(first)) +
                    ": file is not valid UTF-8\n");
      EXPECT_EQ(read_file(out_.path("report.json")), kOldReport);
    }
  }

  // The names in the report's directory: a temporary sibling left behind would show here.
  std::vector<std::string> report_directory() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out_.root())) {
      names.push_back(util::path_text(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempTree large_;
  TempTree deep_;
  TempTree small_;
  TempTree out_;
};

TEST_F(OutOfMemoryTest, EndsTheRunAsAnOperationalError) {
  struct Case {
    const char* name;
    const TempTree* tree;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string document = testing::json_error_document("internal", "\"out of memory\"") + "\n";
  const Case cases[] = {
      {"text, calling thread", &large_, {"--workers", "1"}, "", "error: out of memory\n"},
      {"text, worker pool", &large_, {"--workers", "2"}, "", "error: out of memory\n"},
      {"json, calling thread", &large_, {"--workers", "1", "--json"}, document, ""},
      {"json, worker pool", &large_, {"--workers", "2", "--json"}, document, ""},
      {"no stack for a deep source", &deep_, {"--keep-going"}, "", "error: out of memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same run over two small files fits: what runs out below is the scanned tree's memory.
    const ProcessResult fits = scan(small_, c.args);
    EXPECT_EQ(fits.exit_code, 0) << fits.err;
    out_.write("report.json", kOldReport);

    const ProcessResult result = scan(*c.tree, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(read_file(out_.path("report.json")), kOldReport);
    EXPECT_EQ(report_directory(), std::vector<std::string>{"report.json"});
  }
}

// The first failure in input order is the run's, whatever the number of workers: a file that
// fails to read comes before the memory that preparing the sources after it runs out of.
TEST_F(OutOfMemoryTest, AnEarlierFailureWinsOverTheMemoryOfLaterSources) {
  large_.write("0.py", std::string("x = '\xff'\n"));
  expect_every_worker_count_fails_on(large_, "0.py", kRoomForTheCorpus);
}

// What the corpus sets aside for the sources is sized from their total, an estimate that one
// large source makes larger than the room there is: the run goes on without it, and the
// failure of the first input is the run's however many workers prepare the rest.
TEST_F(OutOfMemoryTest, AReservationTooLargeForTheRoomLeftDecidesNothing) {
  TempTree tree;
  tree.write("a.py", std::string("x = '\xff'\n"));
  const std::string text = large_source();
  std::string large;
  for (int copy = 0; copy < 6; ++copy) {
    large += text;
  }
  tree.write("z.py", large);
  expect_every_worker_count_fails_on(tree, "a.py", kAddressSpaceLimit);
}

}  // namespace
}  // namespace tawn
