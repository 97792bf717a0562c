/*
 * Checks WorkSplit, which divides a count of items into contiguous runs, and for_each_run, which
 * passes each run's bounds to a callback. The first test checks that the runs start at 0, end at
 * the item count, abut one another, and differ in length by at most one. The second checks that
 * each item is worked exactly once.
 */
#include "util/work_split.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::util {
namespace {

TEST(WorkSplitTest, RunsAreAtLeastOneAndCoverTheItemsInNearlyEqualRuns) {
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* name;
    std::size_t items;
    std::uint64_t threads;
    std::size_t least_per_run;
    std::size_t runs;
  };
  // In every case the expected count is the least of the items, the threads and items over the
  // least per run, but at least 1; 2048 items at 512 apiece give 4 runs despite 8 threads.
  const Case cases[] = {
      {"a system that tells no processor count", 600, 0, 512, 1},
      {"no threads, one item a run", 10, 0, 1, 1},
      {"no items", 0, 4, 1, 1},
      {"fewer items than threads", 3, 8, 1, 3},
      {"fewer items than a run's least", 100, 8, 512, 1},
      {"the least a run takes caps the runs", 2048, 8, 512, 4},
      {"the threads cap the runs", std::size_t{1} << 20, 8, 512, 8},
      {"a least of 0 counts as 1", 5, 3, 0, 3},
      {"uneven runs", 10, 4, 1, 4},
      {"more threads than fit a size", 7, std::numeric_limits<std::uint64_t>::max(), 1, 7},
      {"as many runs as the most items", kMost, kMost, 1, kMost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkSplit split(c.items, c.threads, c.least_per_run);
    ASSERT_EQ(split.runs(), c.runs);
    EXPECT_EQ(split.begin(0), 0u);
    EXPECT_EQ(split.end(split.runs() - 1), c.items);
    // Every run where the last ended, of the same length give or take one.
    const std::size_t checked = std::min<std::size_t>(split.runs(), 1000);
    // For example, 10 items in 4 runs give shortest 2, so each length must be 2 or 3.
    const std::size_t shortest = c.items / split.runs();
    for (std::size_t run = 0; run < checked; ++run) {
      if (run > 0) {
        EXPECT_EQ(split.begin(run), split.end(run - 1));
      }
      const std::size_t length = split.end(run) - split.begin(run);
      EXPECT_TRUE(length == shortest || length == shortest + 1) << run << ": " << length;
    }
  }
}

TEST(WorkSplitTest, EveryRunIsWorkedOnceOnAsManyThreadsAsRuns) {
  for (const std::uint64_t threads : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const WorkSplit split(1000, threads);
    // The counters are atomic because runs may be worked concurrently, and the mutex guards only
    // the set.
    std::vector<std::atomic<int>> done(1000);
    std::mutex mutex;
    std::set<std::thread::id> workers;
    for_each_run(split, [&](std::size_t run, std::size_t begin, std::size_t end) {
      EXPECT_EQ(begin, split.begin(run));
      EXPECT_EQ(end, split.end(run));
      for (std::size_t i = begin; i < end; ++i) {
        ++done[i];
      }
      const std::lock_guard<std::mutex> lock(mutex);
      workers.insert(std::this_thread::get_id());
    });
    for (const std::atomic<int>& item : done) {
      EXPECT_EQ(item.load(), 1);
    }
    // One thread may take several runs, so only an upper bound holds.
    EXPECT_LE(workers.size(), split.runs());
  }
}

}  // namespace
}  // namespace tawn::util
