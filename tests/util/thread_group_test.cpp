/*
 * Checks ThreadGroup, which hands out part indices from 0 up to its count through claim until they
 * run out or the group is stopped. run_shared runs a task on newly started threads and on the
 * caller, while start launches threads that join later collects. The first exception from any run
 * stops the group and is rethrown once, by run_shared or by join.
 */
#include "util/thread_group.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace tawn::util {
namespace {

TEST(ThreadGroupTest, SharedRunsStartOneThreadFewerThanAskedTheCallerBeingTheLast) {
  for (const std::size_t threads : {0, 1, 2, 5}) {
    SCOPED_TRACE(threads);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::size_t> runs{0};
    std::atomic<std::size_t> caller_runs{0};
    ThreadGroup group(0);
    group.run_shared(threads, [&] {
      ++runs;
      if (std::this_thread::get_id() == caller) {
        ++caller_runs;
      }
    });
    // Five asked gives four started threads plus the caller; zero or one runs the task once, on
    // the caller alone.
    EXPECT_EQ(runs.load(), threads > 1 ? threads : 1);
    EXPECT_EQ(caller_runs.load(), 1u);
  }
}

TEST(ThreadGroupTest, ClaimsAreSharedSoEveryPartIsDoneOnce) {
  constexpr std::size_t kParts = 1000;
  // Each group must claim every part exactly once, so after both groups each counter reads 2.
  std::atomic<int> done[kParts] = {};
  const auto work = [&](ThreadGroup& group) {
    while (const std::optional<std::size_t> k = group.claim()) {
      ++done[*k];
    }
  };
  {
    ThreadGroup shared(kParts);
    shared.run_shared(4, [&] { work(shared); });
  }
  {
    ThreadGroup started(kParts);
    ASSERT_TRUE(started.start(4, [&] { work(started); }));
    started.join();
  }
  for (const std::atomic<int>& part : done) {
    EXPECT_EQ(part.load(), 2);
  }
}

// The first exception of any run, the caller's or a thread's, leaves from the join, whatever
// it is; once one is thrown the others stop at their next claim instead of finishing their
// share.
TEST(ThreadGroupTest, AFailureStopsEveryRunAndIsThrownByJoin) {
  constexpr std::size_t kParts = 1000;
  constexpr std::size_t kThreads = 4;
  struct Case {
    const char* name;
    bool shared;
    bool caller_fails;
  };
  const Case cases[] = {{"a started thread", false, false},
                        {"a helper", true, false},
                        {"the calling thread", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::size_t> claimed{0};
    std::atomic<bool> thrown{false};
    ThreadGroup group(kParts);
    const auto work = [&] {
      // When caller_fails is set only the caller fails; otherwise only the other threads do, and
      // the exchange lets just the first of them throw.
      const bool fails = (std::this_thread::get_id() == caller) == c.caller_fails;
      while (group.claim()) {
        ++claimed;
        if (fails && !thrown.exchange(true)) {
          throw std::runtime_error("broken");
        }
        // The others hold their part until the failure has stopped the group.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Every run holds its one claim until the group stops, so with four runs no more than four
        // parts are claimed; the ten-second deadline keeps the test from hanging if the stop never
        // comes.
        while (!group.stopped() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::yield();
        }
      }
    };
    if (c.shared) {
      EXPECT_THROW(group.run_shared(kThreads, work), std::runtime_error);
    } else {
      ASSERT_TRUE(group.start(kThreads, work));
      EXPECT_THROW(group.join(), std::runtime_error);
    }
    EXPECT_TRUE(thrown.load());
    EXPECT_LE(claimed.load(), kThreads);
    // Thrown once: the caller has it now.
    EXPECT_NO_THROW(group.join());
  }
}

TEST(ThreadGroupTest, OutOfMemoryOnAThreadIsThrownByJoin) {
  ThreadGroup group(0);
  // Both threads throw bad_alloc, and join rethrows it with its type intact.
  ASSERT_TRUE(group.start(2, [] { throw std::bad_alloc(); }));
  EXPECT_THROW(group.join(), std::bad_alloc);
}

TEST(ThreadGroupTest, ClaimsEndWithTheGroupsPartsOrWhenItStops) {
  ThreadGroup all(2);
  EXPECT_EQ(all.claim(), std::optional<std::size_t>{0});
  EXPECT_EQ(all.claim(), std::optional<std::size_t>{1});
  EXPECT_EQ(all.claim(), std::nullopt);
  EXPECT_EQ(ThreadGroup(0).claim(), std::nullopt);

  ThreadGroup group(3);
  EXPECT_EQ(group.claim(), std::optional<std::size_t>{0});
  // Stopping after one claim leaves parts 1 and 2 never handed out.
  group.stop();
  EXPECT_TRUE(group.stopped());
  EXPECT_EQ(group.claim(), std::nullopt);
}

}  // namespace
}  // namespace tawn::util
