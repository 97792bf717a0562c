#include "util/in_order_work.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::util {
namespace {

enum class Claims : bool { InPartOrder, Reversed };

std::vector<std::size_t> claim_order(std::size_t parts, Claims claims) {
  std::vector<std::size_t> order;
  if (claims == Claims::Reversed) {
    order.resize(parts);
    std::iota(order.rbegin(), order.rend(), std::size_t{0});
  }
  return order;
}

std::string trace(CallingThread calling, std::size_t threads, Claims claims) {
  return std::string(calling == CallingThread::Works ? "calling thread works" : "it takes") + ", " +
         std::to_string(threads) + " threads" +
         (claims == Claims::Reversed ? ", claims reversed" : "");
}

// Every combination of the calling thread's part, the thread count and the claim order.
template <class Check>
void for_every_run_shape(const Check& check) {
  for (const CallingThread calling : {CallingThread::Works, CallingThread::Takes}) {
    for (const std::size_t threads : {1u, 2u, 3u, 8u}) {
      for (const Claims claims : {Claims::InPartOrder, Claims::Reversed}) {
        SCOPED_TRACE(trace(calling, threads, claims));
        check(calling, threads, claims);
      }
    }
  }
}

// The parts taken come in part order and stop at the first part, in part order, whose result
// ends the run, however the claims go; the parts before it are all worked.
TEST(InOrderWorkTest, TakesInPartOrderUpToTheFirstPartThatEndsTheRun) {
  constexpr std::size_t kParts = 300;
  struct Case {
    const char* name;
    std::vector<std::size_t> ending;  // the parts whose result ends the run
    std::size_t taken;
  };
  const Case cases[] = {
      {"none ends it", {}, kParts},
      {"the first part", {0}, 1},
      {"one in the middle", {150}, 151},
      {"the earlier of two", {40, 200}, 41},
      {"the last part", {kParts - 1}, kParts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for_every_run_shape([&](CallingThread calling, std::size_t threads, Claims claims) {
      const std::vector<std::size_t> order = claim_order(kParts, claims);
      std::vector<std::size_t> taken;
      auto done = for_each_result_in_order(
          InOrderWork{kParts, threads, calling, order},
          [] { return [](std::size_t part) { return part; }; },
          [&c](std::size_t part) {
            return std::find(c.ending.begin(), c.ending.end(), part) != c.ending.end();
          },
          [&taken](std::size_t part) {
            taken.push_back(part);
            return true;
          });
      ASSERT_TRUE(done);
      std::vector<std::size_t> expected(c.taken);
      std::iota(expected.begin(), expected.end(), std::size_t{0});
      EXPECT_EQ(taken, expected);
    });
  }
}

// A part's exception is its result: the parts before it are taken, an earlier part at which the
// taking stops wins over it, and it wins over a later one.
TEST(InOrderWorkTest, AnExceptionOfAPartLeavesWhenItsTurnComes) {
  constexpr std::size_t kParts = 100;
  struct Case {
    const char* name;
    std::size_t thrower;
    std::size_t stop;  // `take` returns false here
    bool throws;
  };
  const Case cases[] = {
      {"the taking stops first", 90, 10, false},
      {"the part throws first", 10, 90, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for_every_run_shape([&](CallingThread calling, std::size_t threads, Claims claims) {
      const std::vector<std::size_t> order = claim_order(kParts, claims);
      std::vector<std::size_t> taken;
      const auto run = [&] {
        return for_each_result_in_order(
            InOrderWork{kParts, threads, calling, order},
            [&c] {
              return [&c](std::size_t part) {
                if (part == c.thrower) {
                  throw std::runtime_error("part " + std::to_string(part));
                }
                return part;
              };
            },
            [](std::size_t) { return false; },
            [&](std::size_t part) {
              taken.push_back(part);
              return part != c.stop;
            });
      };
      if (c.throws) {
        EXPECT_THROW(static_cast<void>(run()), std::runtime_error);
        EXPECT_EQ(taken.size(), c.thrower);
      } else {
        EXPECT_TRUE(run());
        EXPECT_EQ(taken.size(), c.stop + 1);
      }
    });
  }
}

// With one thread and the calling thread working, a part after one that ends the run is never
// worked: it cannot change the outcome.
TEST(InOrderWorkTest, PartsAfterTheEndAreLeftAlone) {
  std::vector<std::size_t> worked;
  const Result<void, int> first = first_failure_in_order<int>(InOrderWork{50, 1}, [&worked] {
    return [&worked](std::size_t part) -> Result<void, int> {
      worked.push_back(part);
      if (part >= 20) {
        return Error<int>{static_cast<int>(part), "failed"};
      }
      return {};
    };
  });
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code, 20);
  EXPECT_EQ(worked.size(), 21u);
}

// A thread that fails before its first part ends the run at once, whatever the calling thread
// does: the calling thread does not wait for the parts that thread would have worked.
TEST(InOrderWorkTest, AThreadStartThatThrowsEndsTheRun) {
  for (const CallingThread calling : {CallingThread::Works, CallingThread::Takes}) {
    SCOPED_TRACE(calling == CallingThread::Works ? "calling thread works" : "it takes");
    std::atomic<int> starts{0};
    const auto run = [&] {
      return run_in_order(
          InOrderWork{1000, 4, calling},
          [&starts]() -> PartWork {
            if (starts.fetch_add(1) == 0) {
              throw std::runtime_error("no room for the heap");
            }
            return [](std::size_t) { return PartEnd::Continue; };
          },
          [](std::size_t) { return true; });
    };
    EXPECT_THROW(static_cast<void>(run()), std::runtime_error);
  }
}

// `started` runs once, on the calling thread, before anything is taken; false ends the run with
// nothing taken.
TEST(InOrderWorkTest, StartedRunsFirstAndCanEndTheRun) {
  for_every_run_shape([](CallingThread calling, std::size_t threads, Claims claims) {
    const std::vector<std::size_t> order = claim_order(200, claims);
    for (const bool go_on : {true, false}) {
      std::optional<std::thread::id> started_on;
      std::size_t taken_before_start = 0;
      std::size_t taken = 0;
      auto done = run_in_order(
          InOrderWork{200, threads, calling, order},
          [] { return [](std::size_t) { return PartEnd::Continue; }; },
          [&](std::size_t) {
            taken_before_start += started_on ? 0 : 1;
            ++taken;
            return true;
          },
          [&] {
            started_on = std::this_thread::get_id();
            return go_on;
          });
      ASSERT_TRUE(done);
      EXPECT_EQ(started_on, std::this_thread::get_id());
      EXPECT_EQ(taken_before_start, 0u);
      EXPECT_EQ(taken, go_on ? 200u : 0u);
    }
  });
}

// The calling thread works parts only when asked to, and alone when the run has one thread;
// every thread that works is set up once.
TEST(InOrderWorkTest, TheCallingThreadWorksOnlyWhenAskedTo) {
  constexpr std::size_t kParts = 400;
  for (const CallingThread calling : {CallingThread::Works, CallingThread::Takes}) {
    for (const std::size_t threads : {1u, 4u}) {
      SCOPED_TRACE(trace(calling, threads, Claims::InPartOrder));
      std::mutex mutex;
      std::vector<std::thread::id> set_up;
      std::atomic<std::size_t> on_calling_thread{0};
      const std::thread::id calling_id = std::this_thread::get_id();
      auto done = run_in_order(
          InOrderWork{kParts, threads, calling},
          [&]() -> PartWork {
            {
              const std::lock_guard<std::mutex> lock(mutex);
              set_up.push_back(std::this_thread::get_id());
            }
            return [&](std::size_t) {
              if (std::this_thread::get_id() == calling_id) {
                ++on_calling_thread;
              }
              return PartEnd::Continue;
            };
          },
          [](std::size_t) { return true; });
      ASSERT_TRUE(done);
      EXPECT_EQ(set_up.size(), threads);
      const bool works = calling == CallingThread::Works;
      EXPECT_EQ(std::count(set_up.begin(), set_up.end(), calling_id), works ? 1 : 0);
      if (!works) {
        EXPECT_EQ(on_calling_thread.load(), 0u);
      } else if (threads == 1) {
        EXPECT_EQ(on_calling_thread.load(), kParts);
      }
    }
  }
}

}  // namespace
}  // namespace tawn::util
