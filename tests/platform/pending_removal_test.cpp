#include "platform/pending_removal.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/temp_tree.h"

namespace tawn::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// What a stop's handler does, run here on the test's own thread. The signals themselves are
// tested with the atomic file, in a child process.
TEST(PendingRemoval, HandlerRemovesOnlyArmedFilesOnce) {
  TempTree tree;
  const fs::path armed_path = tree.write("armed", "x");
  const fs::path unarmed_path = tree.write("unarmed", "x");
  const fs::path disarmed_path = tree.write("disarmed", "x");
  const fs::path moved_path = tree.write("moved", "x");
  // Still open for writing, as a temporary file being filled is.
  auto open_file = create_new_file(tree.path("open"));
  ASSERT_TRUE(open_file);

  PendingRemoval armed(armed_path);
  armed.arm();
  PendingRemoval unarmed(unarmed_path);
  PendingRemoval disarmed(disarmed_path);
  disarmed.arm();
  disarmed.disarm();
  PendingRemoval moved_from(moved_path);
  moved_from.arm();
  PendingRemoval moved = std::move(moved_from);
  PendingRemoval open(tree.path("open"));
  open.arm();

  detail::remove_pending_files();
  open_file->close();
  EXPECT_FALSE(fs::exists(armed_path));
  EXPECT_TRUE(fs::exists(unarmed_path));
  EXPECT_TRUE(fs::exists(disarmed_path));
  EXPECT_FALSE(fs::exists(moved_path));
  EXPECT_FALSE(fs::exists(tree.path("open")));

  // A name made again after the removal is someone else's file.
  tree.write("armed", "theirs");
  detail::remove_pending_files();
  EXPECT_TRUE(fs::exists(armed_path));
  armed.disarm();
}

#ifdef _WIN32
// A temporary file that has become read-only is still removed by a stop.
TEST(PendingRemoval, HandlerRemovesAReadOnlyTemporaryFile) {
  TempTree tree;
  const fs::path target = tree.write("target", "old");
  ASSERT_NE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  const fs::path temporary = tree.path(".target.tmp");
  auto file = create_new_file(temporary);
  ASSERT_TRUE(file);
  FILE_BASIC_INFO info{};
  info.FileAttributes = FILE_ATTRIBUTE_READONLY;
  ASSERT_NE(SetFileInformationByHandle(
                reinterpret_cast<HANDLE>(file->native()), FileBasicInfo, &info, sizeof info),
            0);
  ASSERT_NE(GetFileAttributesW(temporary.c_str()) & FILE_ATTRIBUTE_READONLY, 0U);
  PendingRemoval pending(temporary);
  pending.arm();
  detail::remove_pending_files();
  file->close();
  EXPECT_FALSE(fs::exists(temporary));
  pending.disarm();
  ASSERT_NE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL), 0);
}
#endif

TEST(PendingRemoval, DroppingDisarms) {
  TempTree tree;
  for (int round = 0; round < 3; ++round) {
    const fs::path path = tree.write("file" + std::to_string(round), "x");
    PendingRemoval pending(path);
    pending.arm();
  }
  detail::remove_pending_files();
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(fs::exists(tree.path("file" + std::to_string(round))));
  }
}

}  // namespace
}  // namespace tawn::platform
