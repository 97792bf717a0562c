// A document that outgrows the process's file-size limit (`ulimit -f`) fails its write like
// any other write error: the run ends with exit code 2 and the write's message, the target keeps
// its old content and no temporary file is left beside it. The child starts with SIGXFSZ at its
// default action, which ends a process that has not set it aside.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::entry_names;
using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// Far below any of the documents of a scan of the two sample sources.
constexpr std::uint64_t kFileSizeLimit = 100;

TEST(FileSizeLimitTest, DocumentBeyondTheLimitFailsItsWriteAndLeavesNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "the file-size limit is a POSIX resource limit";
#endif
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string target;  // below out/
    std::string err;
  };
  const Case cases[] = {
      {"text report",
       {"--report", "text=out/big.txt"},
       "big.txt",
       "error: failed to write report destination out/big.txt: File too large\n"},
      {"JSON report",
       {"--report", "json=out/big.json"},
       "big.json",
       "error: failed to write report destination out/big.json: File too large\n"},
      {"new baseline",
       {"--write-baseline", "out/debt.json"},
       "debt.json",
       "error: failed to write baseline: failed to write baseline \"out/debt.json\": File too "
       "large\n"},
  };
  for (const Case& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", existing target" : ", new target"));
      TempTree tree;
      tree.write("pyproject.toml", "");
      tree.write("a.py", e2e::kAlpha);
      tree.write("b.py", e2e::kBeta);
      tree.mkdir("out");
      if (existing) {
        tree.write("out/" + c.target, "old");
      }
      RunOptions options;
      options.cwd = tree.root();
      options.file_size_limit = kFileSizeLimit;
      const ProcessResult result = run_tawn(c.args, options);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.exit_code, 2);
      if (existing) {
        EXPECT_EQ(entry_names(tree.path("out")), std::vector<std::string>{c.target});
        EXPECT_EQ(read_file(tree.path("out/" + c.target)), "old");
      } else {
        EXPECT_EQ(entry_names(tree.path("out")), std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace tawn
