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

// The --report and baseline destinations are checked before any source is prepared, so a
// destination that fails wins over every later failure: a --focus target that matches nothing
// and the failures of the sources, with or without --keep-going.
TEST(ErrorOrderTest, DestinationFailureComesBeforeFocusAndSourceFailures) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("a.py", "x = 1\n");
  tree.write("broken.py", "def broken(:\n    pass\n");
  tree.write("latin.py", std::string("x = '\xff'\n"));
  const std::string overlap = "error: --report destination overlaps a source file: a.py\n";
  const std::string broken_prefix = "error: failed to prepare Python source: ";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // whole, or its start when it ends with "..."
  };
  const std::vector<Case> cases = {
      {{"--report", "json=a.py"}, overlap},
      {{"--report", "json=a.py", "--keep-going"}, overlap},
      {{"--report", "json=a.py", "--focus", "missing.py"}, overlap},
      {{"--report", "json=a.py", "--focus", "missing.py", "--keep-going"}, overlap},
      {{"--report", "text=out.txt", "--report", "json=a.py"}, overlap},
      {{"--write-baseline", "a.py"},
       "error: --write-baseline destination overlaps a source file: a.py\n"},
      {{"--report", "json=out.json", "--report", "json=./out.json"},
       "error: duplicate --report destination: ./out.json\n"},
      {{"--focus", "missing.py"}, "error: --focus does not match any Python source: missing.py\n"},
      {{"--report", "json=out.json"}, broken_prefix + "..."},
  };
  for (const Case& c : cases) {
    for (const char* workers : {"1", "8"}) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), {"--workers", workers});
      std::string shown;
      for (const std::string& arg : args) {
        shown += arg + " ";
      }
      SCOPED_TRACE(shown);
      const ProcessResult result = run_tawn(args, RunOptions{tree.root(), {}, {}});
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.out, "");
      if (c.err.ends_with("...")) {
        EXPECT_TRUE(result.err.starts_with(c.err.substr(0, c.err.size() - 3))) << result.err;
      } else {
        EXPECT_EQ(result.err, c.err);
      }
    }
  }
}

}  // namespace
}  // namespace tawn
