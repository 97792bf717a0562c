#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/result.h"
#include "util/thread_group.h"

namespace tawn::util {

// What the calling thread of an in-order run does.
enum class CallingThread : bool {
  // It is one of the run's threads: it works parts, and takes the results that are due
  // between them. A thread the system does not start leaves its parts to the others.
  Works,
  // It only takes the results, as soon as each is due, while the run's threads (all of them
  // started beside it, or the run fails) go on with the rest.
  Takes,
};

// Whether a part's result ends the run: the part is still taken, no part after it is, and
// parts after it not yet worked are left alone.
enum class PartEnd : bool { Continue, EndsRun };

// Parts 0 .. `parts` - 1 of a task, shared out among `threads` threads (at least 1).
struct InOrderWork {
  std::size_t parts = 0;
  std::size_t threads = 1;
  CallingThread calling = CallingThread::Works;
  // The order in which the threads claim the parts, a permutation of them; empty is part
  // order. The results are taken in part order all the same.
  std::span<const std::size_t> claim_order = {};
};

// Works one part on the thread that claimed it.
using PartWork = std::function<PartEnd(std::size_t part)>;

// Runs the parts of `work` on threads and takes them on the calling thread in part order, each
// as soon as it and every part before it are done; so the parts taken, and the first failure
// among them, never depend on the number of threads or on timing.
// - `start_thread` runs once on each working thread before its first part and returns what
//   that thread works its parts with, so a thread can keep state of its own across its parts.
// - `started` runs on the calling thread once the threads have started, before any part is
//   taken (and, when the calling thread works, before it works any); false ends the run.
// - `take(part)` runs on the calling thread for the parts in order; false ends the run there.
// An exception from a part's work is that part's result: it ends the run there, and leaves from
// here when the part's turn comes, once the threads are joined. One from `start_thread` ends
// the run at once (nothing more is taken) and leaves from here; one from `take` or `started`
// leaves once the threads are joined. Fails, with nothing worked by the calling thread or taken
// and `started` not run, only when the calling thread `Takes` and a thread cannot be started:
// a run whose calling thread works never fails.
Result<void, ThreadStartError> run_in_order(const InOrderWork& work,
                                            const std::function<PartWork()>& start_thread,
                                            const std::function<bool(std::size_t part)>& take,
                                            const std::function<bool()>& started = {});

// `run_in_order` whose parts give values: `make_worker()` runs on each working thread and
// returns its worker, a callable that gives the result of a part from its index; `ends_run`
// tells from a result whether it ends the run; `take` is handed each result in part order.
// A result waits in a slot of its own from when it is worked until it is taken.
template <class MakeWorker, class EndsRun, class Take>
Result<void, ThreadStartError> for_each_result_in_order(const InOrderWork& work,
                                                        const MakeWorker& make_worker,
                                                        const EndsRun& ends_run,
                                                        const Take& take,
                                                        const std::function<bool()>& started = {}) {
  using Worker = std::invoke_result_t<const MakeWorker&>;
  using Out = std::invoke_result_t<Worker&, std::size_t>;
  std::vector<std::optional<Out>> slots(work.parts);
  return run_in_order(
      work,
      [&]() -> PartWork {
        // Shared, so that a worker that cannot be copied still fits in a std::function.
        auto worker = std::make_shared<Worker>(make_worker());
        return [&slots, &ends_run, worker](std::size_t part) {
          std::optional<Out>& slot = slots[part];
          slot.emplace((*worker)(part));
          return ends_run(*slot) ? PartEnd::EndsRun : PartEnd::Continue;
        };
      },
      [&](std::size_t part) {
        Out out = std::move(*slots[part]);
        slots[part].reset();
        return take(std::move(out));
      },
      started);
}

// Works `work.parts` parts, each giving a `Result<void, Code>`, with the calling thread among
// the threads; the first failure in part order, or success. The parts after a failure may be
// left alone.
template <class Code, class MakeWorker>
Result<void, Code> first_failure_in_order(InOrderWork work, const MakeWorker& make_worker) {
  work.calling = CallingThread::Works;
  std::optional<Error<Code>> failure;
  // Only a run whose calling thread only takes can fail to start.
  static_cast<void>(for_each_result_in_order(
      work,
      make_worker,
      [](const Result<void, Code>& result) { return !result; },
      [&failure](Result<void, Code> result) {
        if (!result) {
          failure = std::move(result).error();
          return false;
        }
        return true;
      }));
  if (failure) {
    return std::move(*failure);
  }
  return {};
}

}  // namespace tawn::util
