// A destination spelled in the long-path ("\\?\C:\...") or device ("\\.\C:\...") namespace is
// the drive's file of that name: written as a file, compared with the run's own files, and
// resolved however long it is.
#ifdef _WIN32
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/native_text.h"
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

TEST(WindowsSpellingsTest, LongPathAndDevicePrefixesNameTheDrivesFiles) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("a.py", e2e::kAlpha);
  tree.write("b.py", e2e::kBeta);
  // Past MAX_PATH, which only the long-path form lifts.
  const std::string name(100, 'd');
  const std::string deep = name + "/" + name + "/" + name;
  tree.write(deep + "/old.json", "old");
  const std::string root = testing::joined_text(tree.root(), "");
  struct Case {
    const char* name;
    std::string destination;
    std::string written;  // below the root, "/"-separated
  };
  const Case cases[] = {
      {"existing file, long path",
       "\\\\?\\" + root + testing::native_separators(deep) + "\\old.json",
       deep + "/old.json"},
      {"new file, long path",
       "\\\\?\\" + root + testing::native_separators(deep) + "\\new.json",
       deep + "/new.json"},
      {"new file, device namespace", "\\\\.\\" + root + "new.json", "new.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.cwd = tree.root();
    const ProcessResult result = run_tawn({"--report", "json=" + c.destination}, options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(read_file(tree.path(c.written)).starts_with("{")) << c.written;
  }
  for (const char* prefix : {"\\\\?\\", "\\\\.\\"}) {
    SCOPED_TRACE(prefix);
    RunOptions options;
    options.cwd = tree.root();
    const std::string source = prefix + root + "a.py";
    const ProcessResult result = run_tawn({"--report", "text=" + source}, options);
    EXPECT_EQ(result.err, "error: --report destination overlaps a source file: " + source + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  EXPECT_EQ(read_file(tree.path("a.py")), e2e::kAlpha);
  EXPECT_EQ(entry_names(tree.root()),
            (std::vector<std::string>{"a.py", "b.py", name, "new.json", "pyproject.toml"}));
}

}  // namespace
}  // namespace tawn
#endif
