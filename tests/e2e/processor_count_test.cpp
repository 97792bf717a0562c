#ifndef _WIN32
// A preloaded library stands in for the system here; Windows has no such preloading.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// With more sources than one thread resolves, a count of 0 once left no thread to resolve
// them, so no destination overlapped a source and the report overwrote one.
TEST(ProcessorCount, ASystemThatTellsNoCountStillGuardsEverySource) {
  TempTree tree;
  for (int i = 0; i < 600; ++i) {
    tree.write("src/m" + std::to_string(i) + ".py", "x" + std::to_string(i) + " = 1\n");
  }
  RunOptions options;
  options.cwd = tree.root();
  options.env["LD_PRELOAD"] = TAWN_NO_PROCESSOR_COUNT;
  // Under the address sanitizer its runtime must otherwise be the first library loaded.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] =
      std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
  for (const char* workers : {"auto", "2"}) {
    SCOPED_TRACE(workers);
    const ProcessResult result = run_tawn(
        {"--no-config", "--workers", workers, "--report", "json=src/m0.py", "src"}, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: --report destination overlaps a source file: src/m0.py\n");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(read_file(tree.path("src/m0.py")), "x0 = 1\n");
  }
}

}  // namespace
}  // namespace tawn
#endif
