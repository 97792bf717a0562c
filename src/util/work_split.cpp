#include "util/work_split.h"

#include <algorithm>
#include <optional>

#include "util/thread_group.h"

namespace tawn::util {

WorkSplit::WorkSplit(std::size_t items, std::uint64_t threads, std::size_t least_per_run)
    : items_(items),
      runs_(static_cast<std::size_t>(std::max<std::uint64_t>(
          1, std::min<std::uint64_t>(threads, items / std::max<std::size_t>(1, least_per_run))))) {}

std::size_t WorkSplit::begin(std::size_t run) const {
  // No product of items and runs, which could overflow: the first `items_ % runs_` runs take
  // one item more.
  return run * (items_ / runs_) + std::min(run, items_ % runs_);
}

void for_each_run(
    const WorkSplit& split,
    const std::function<void(std::size_t run, std::size_t begin, std::size_t end)>& work) {
  ThreadGroup group(split.runs());
  group.run_shared(split.runs(), [&] {
    while (const std::optional<std::size_t> run = group.claim()) {
      work(*run, split.begin(*run), split.end(*run));
    }
  });
}

}  // namespace tawn::util
