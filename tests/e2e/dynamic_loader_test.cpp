#ifndef _WIN32
// Starting a program through the dynamic loader by hand is an ELF system's way (how some
// sandboxes and packaged runtimes start programs); Windows has no such loader.
#include <elf.h>
#include <link.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/expected_texts.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::run_process;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// The interpreter this test program names: the same toolchain linked tawn.
int find_interpreter(dl_phdr_info* info, std::size_t, void* found) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_INTERP) {
      *static_cast<std::string*>(found) =
          reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
  }
  return 1;  // the first object is the program itself
}

std::filesystem::path dynamic_loader() {
  std::string path;
  dl_iterate_phdr(find_interpreter, &path);
  return path;
}

// Under the loader the process's own executable is the loader, not tawn: the program must
// still be the one that answers, with the same output and exit code.
TEST(DynamicLoader, RunThroughTheLoaderGivesTheDirectResult) {
  const std::filesystem::path loader = dynamic_loader();
  if (loader.empty() || !std::filesystem::exists(loader)) {
    GTEST_SKIP() << "no dynamic loader to start the binary with";
  }
  TempTree tree;
  tree.write("a.py", e2e::kAlpha);
  tree.write("b.py", e2e::kBeta);
  RunOptions options;
  options.cwd = tree.root();
  const std::vector<std::vector<std::string>> cases = {
      {"--version"},
      {"--no-config", "."},
      {"--no-config", "--json", "--workers", "2", "."},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> loaded = {testing::tawn_binary().string()};
    loaded.insert(loaded.end(), args.begin(), args.end());
    const ProcessResult direct = run_tawn(args, options);
    const ProcessResult through = run_process(loader, loaded, options);
    EXPECT_EQ(testing::mask_timing(through.out), testing::mask_timing(direct.out));
    EXPECT_EQ(through.err, direct.err);
    EXPECT_EQ(through.exit_code, direct.exit_code);
  }
  EXPECT_EQ(run_process(loader, {testing::tawn_binary().string(), "--version"}, options).out,
            testing::kVersionOutput);
}

}  // namespace
}  // namespace tawn
#endif
