#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tawn::util {

// `items` items cut into contiguous runs of nearly equal length, one for each thread that
// shares them: for work whose items cost about the same.
class WorkSplit {
 public:
  // As many runs as `threads`, but no more than one for every `least_per_run` items, and
  // never fewer than one: a thread count of 0 (a system that tells no processor count) and
  // fewer items than `least_per_run` both give one run, and a `least_per_run` of 0 counts as 1.
  WorkSplit(std::size_t items, std::uint64_t threads, std::size_t least_per_run = 1);

  // The number of runs, at least 1.
  std::size_t runs() const { return runs_; }

  // The first item of run `run` (below `runs()`), and one past its last: the runs cover the
  // items in order, and their lengths differ by at most one.
  std::size_t begin(std::size_t run) const;
  std::size_t end(std::size_t run) const { return begin(run + 1); }

 private:
  std::size_t items_;
  std::size_t runs_;
};

// Calls `work(run, begin, end)` once for every run of `split`, on `split.runs()` threads, the
// calling thread among them (a thread that cannot be started leaves its runs to the others).
// An exception of any call leaves from here once every thread has ended, as
// ThreadGroup::run_shared throws it.
void for_each_run(
    const WorkSplit& split,
    const std::function<void(std::size_t run, std::size_t begin, std::size_t end)>& work);

}  // namespace tawn::util
