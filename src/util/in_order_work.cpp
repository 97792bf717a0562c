#include "util/in_order_work.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace tawn::util {

namespace {

enum PartState : std::uint8_t { kPending, kDone, kEndsRun };

// Whether a thread takes what is due between its parts (the calling thread, when it works) or
// wakes the calling thread to take it.
enum class Taking : bool { Wakes, Takes };

// One run: the parts' states, what their work threw, and the calling thread's place in the
// taking.
class InOrderRun {
 public:
  InOrderRun(const InOrderWork& work, const std::function<bool(std::size_t)>& take)
      : work_(work),
        take_(take),
        states_(work.parts),
        thrown_(work.parts),
        end_at_(work.parts),
        group_(work.parts) {}

  Result<void, ThreadStartError> run(const std::function<PartWork()>& start_thread,
                                     const std::function<bool()>& started) {
    const auto helper = [&] {
      try {
        PartWork part_work = start_thread();
        work_parts(part_work, Taking::Wakes);
      } catch (...) {
        // The group keeps the exception for the join; the calling thread must not wait for
        // parts that no thread will work.
        group_.stop();
        wake_taker();
        throw;
      }
    };
    // Never more threads than parts, and at least one.
    const std::size_t threads = std::max<std::size_t>(1, std::min(work_.threads, work_.parts));
    if (work_.calling == CallingThread::Works) {
      group_.start_helpers(threads, helper);
    } else if (auto begun = group_.start(threads, helper); !begun) {
      return std::move(begun).error();
    }
    if (started && !started()) {
      end_taking();
    }
    if (work_.calling == CallingThread::Works && !group_.stopped()) {
      PartWork part_work = start_thread();
      work_parts(part_work, Taking::Takes);
    }
    take_the_rest();
    group_.stop();
    group_.join();
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    return {};
  }

 private:
  // Claims parts until none are left. A part after one that ends the run cannot change the
  // outcome and is skipped; those before it are still worked, so every part the taking
  // reaches is done, in whatever order the claims go. The calling thread takes what is due
  // between its parts.
  void work_parts(PartWork& part_work, Taking taking) {
    while (const std::optional<std::size_t> claim = group_.claim()) {
      const std::size_t part = work_.claim_order.empty() ? *claim : work_.claim_order[*claim];
      if (part > end_at_.load(std::memory_order_relaxed)) {
        continue;
      }
      PartEnd end = PartEnd::EndsRun;
      try {
        end = part_work(part);
      } catch (...) {
        thrown_[part] = std::current_exception();
      }
      if (end == PartEnd::EndsRun) {
        end_run_at(part);
      }
      states_[part].store(end == PartEnd::EndsRun ? kEndsRun : kDone, std::memory_order_release);
      if (taking == Taking::Takes) {
        take_due();
      } else {
        wake_taker();
      }
    }
  }

  void end_run_at(std::size_t part) {
    std::size_t end = end_at_.load(std::memory_order_relaxed);
    while (part < end && !end_at_.compare_exchange_weak(end, part, std::memory_order_relaxed)) {
    }
  }

  // Taking the lock orders the worker's stores before a waiting taker's check.
  void wake_taker() {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    turn_.notify_one();
  }

  bool due(std::size_t part) const {
    return states_[part].load(std::memory_order_acquire) != kPending;
  }

  // Whether the taking goes on: not once it ended, nor once a thread failed to start, which
  // ends the run at once.
  bool taking() const { return !taken_all_ && !group_.stopped() && next_ < work_.parts; }

  // Takes the parts that are done in order, without waiting.
  void take_due() {
    while (taking() && due(next_)) {
      take_next();
    }
  }

  // Takes the parts in order, waiting for each, until all are taken, the run ends, or no
  // thread is left to work them.
  void take_the_rest() {
    while (taking()) {
      if (!due(next_)) {
        std::unique_lock<std::mutex> lock(mutex_);
        turn_.wait(lock, [&] { return due(next_) || group_.stopped(); });
      }
      if (!due(next_)) {
        return;
      }
      take_next();
    }
  }

  void take_next() {
    const std::size_t part = next_++;
    if (thrown_[part]) {
      failure_ = thrown_[part];
      end_taking();
      return;
    }
    const bool ends = states_[part].load(std::memory_order_acquire) == kEndsRun;
    if (!take_(part) || ends) {
      end_taking();
    }
  }

  void end_taking() {
    taken_all_ = true;
    group_.stop();
  }

  const InOrderWork& work_;
  const std::function<bool(std::size_t)>& take_;
  std::vector<std::atomic<std::uint8_t>> states_;
  std::vector<std::exception_ptr> thrown_;
  // The first part known to end the run; the parts after it are not worked.
  std::atomic<std::size_t> end_at_;
  std::mutex mutex_;
  std::condition_variable turn_;
  // The taking's state, used on the calling thread only.
  std::size_t next_ = 0;
  bool taken_all_ = false;
  std::exception_ptr failure_;
  // Declared last, so that it joins the threads before what they touch goes.
  ThreadGroup group_;
};

}  // namespace

Result<void, ThreadStartError> run_in_order(const InOrderWork& work,
                                            const std::function<PartWork()>& start_thread,
                                            const std::function<bool(std::size_t part)>& take,
                                            const std::function<bool()>& started) {
  InOrderRun run(work, take);
  return run.run(start_thread, started);
}

}  // namespace tawn::util
