/*
 * Checks that HelperThreads runs the given function on one fewer new thread than the count it is
 * given, that join or the destructor waits for those threads, and that an exception ending a
 * helper comes out of join just once.
 */
#include "util/helper_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <thread>

namespace tawn::util {
namespace {

TEST(HelperThreadsTest, StartsOneThreadFewerThanAskedTheCallerBeingTheLast) {
  for (const std::size_t threads : {0, 1, 2, 5}) {
    SCOPED_TRACE(threads);
    std::atomic<std::size_t> runs{0};
    HelperThreads helpers(threads, [&runs] { ++runs; });
    helpers.join();
    // Zero and one both start no helper, and five starts four, leaving the fifth share to the
    // caller.
    EXPECT_EQ(runs.load(), threads > 1 ? threads - 1 : 0);
  }
}

TEST(HelperThreadsTest, ClaimsAreSharedSoEveryPartIsDoneOnce) {
  constexpr std::size_t kParts = 1000;
  std::atomic<std::size_t> next{0};
  std::atomic<int> done[kParts] = {};
  const auto work = [&] {
    // Each loop pass claims the next index with an atomic increment, so helpers and the caller
    // never claim the same part twice.
    for (std::size_t k = next++; k < kParts; k = next++) {
      ++done[k];
    }
  };
  {
    HelperThreads helpers(4, work);
    work();
  }  // the destructor waits too
  for (const std::atomic<int>& part : done) {
    EXPECT_EQ(part.load(), 1);
  }
}

TEST(HelperThreadsTest, AnExceptionThatEndsAHelperIsThrownByJoin) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<std::size_t> runs{0};
  HelperThreads helpers(3, [&] {
    ++runs;
    if (std::this_thread::get_id() != caller) {
      throw std::bad_alloc();
    }
  });
  EXPECT_THROW(helpers.join(), std::bad_alloc);
  // Three threads give two helpers, and both of them throw, yet join throws only one exception.
  EXPECT_EQ(runs.load(), 2u);
  // Thrown once: the caller has it now.
  EXPECT_NO_THROW(helpers.join());
}

}  // namespace
}  // namespace tawn::util
