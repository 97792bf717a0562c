#include "platform/thread.h"

#include <cstddef>
#include <thread>

#include <gtest/gtest.h>

namespace tawn::platform {
namespace {

constexpr std::size_t kFrameBytes = std::size_t{24} << 20;

// One frame larger than a default thread stack (8 MiB), touched at both ends.
std::size_t use_stack() {
  volatile char block[kFrameBytes];
  block[0] = 1;
  block[kFrameBytes - 1] = 2;
  return static_cast<std::size_t>(block[0] + block[kFrameBytes - 1]);
}

TEST(RunWithStack, RunsOnAnotherThreadWithTheStackAskedFor) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id runner;
  std::size_t touched = 0;
  auto body = [&] {
    runner = std::this_thread::get_id();
    touched = use_stack();
  };
  ASSERT_TRUE(run_with_stack(std::size_t{64} << 20, body));
  EXPECT_NE(runner, caller);
  EXPECT_EQ(touched, 3u);
}

}  // namespace
}  // namespace tawn::platform
