#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/inputs.h"
#include "engine/prepared_file.h"
#include "report/app_error.h"
#include "util/in_order_work.h"
#include "util/result.h"

namespace tawn::app {

// The prepared files of a run in input order and, under --keep-going, the errors of the
// inputs that failed, in input order.
struct PreparedSources {
  std::vector<engine::PreparedFile> files;
  std::vector<report::AppError> errors;
};

enum class KeepGoing : bool { No, Yes };

// Analysis drops suppressed lines; status (the suppression audit) keeps them and records the
// suppression spans.
enum class PrepareMode : std::uint8_t { Analysis, Status };

// Whether a prepared file keeps its source text; only the shown source lines need it.
enum class SourceText : bool { Keep, Drop };

// CreateFailed: a thread could not be started; OutOfMemory: a job ran out of memory; Failed: a
// job threw another std::exception, whose text the message holds.
enum class PoolError : std::uint8_t { CreateFailed, OutOfMemory, Failed };

// Applies `fn` to every element of `inputs` on `threads` worker threads (at least 1) and
// hands each result to `take` on the calling thread, in input order, as soon as it and every
// result before it are done. The threads claim inputs one at a time in the order `order`
// gives (a permutation of the indexes; empty means input order). When `take` returns false
// no more results are taken and unclaimed inputs are left alone. `fn` must not touch shared
// mutable state. `thread_start` runs first on each thread, for what only that thread uses.
// `started` runs on the calling thread once every thread has started, before the first
// result is taken. Fails when a thread cannot be started (then nothing is taken and
// `started` does not run), when `thread_start` throws (then no more inputs are claimed and
// no more results taken) and when `fn` throws for an input whose turn comes (the results
// before it are taken, and an input at which `take` has stopped comes first): OutOfMemory
// for std::bad_alloc, Failed for any other std::exception; the threads are joined first
// either way. So the outcome never depends on `threads`. An exception on the calling thread,
// from `take` or `started`, leaves after the threads are joined.
template <class In, class ThreadStart, class Fn, class Take, class Started>
Result<void, PoolError> parallel_for_each_in_order(std::vector<In> inputs,
                                                   std::size_t threads,
                                                   const std::vector<std::size_t>& order,
                                                   const ThreadStart& thread_start,
                                                   const Fn& fn,
                                                   const Take& take,
                                                   const Started& started) {
  // What the calling thread throws is not the pool's failure: it ends the run and leaves
  // from here as it is.
  std::exception_ptr thrown_here;
  const auto here = [&thrown_here](const auto& call) {
    try {
      return call();
    } catch (...) {
      thrown_here = std::current_exception();
      return false;
    }
  };
  Result<void, PoolError> outcome;
  try {
    auto begun = util::for_each_result_in_order(
        util::InOrderWork{inputs.size(), threads, util::CallingThread::Takes, order},
        [&] {
          thread_start();
          return [&](std::size_t index) { return fn(std::move(inputs[index])); };
        },
        [](const auto&) { return false; },
        [&](auto result) { return here([&] { return take(std::move(result)); }); },
        [&] {
          return here([&] {
            started();
            return true;
          });
        });
    if (!begun) {
      const bool memory = begun.error().code == util::ThreadStartError::OutOfMemory;
      outcome = Error<PoolError>{memory ? PoolError::OutOfMemory : PoolError::CreateFailed,
                                 std::move(begun).error().message};
    }
  } catch (const std::bad_alloc&) {
    outcome = Error<PoolError>{PoolError::OutOfMemory, "out of memory"};
  } catch (const std::exception& error) {
    outcome = Error<PoolError>{PoolError::Failed, error.what()};
  }
  if (thrown_here) {
    std::rethrow_exception(thrown_here);
  }
  return outcome;
}

// `parallel_for_each_in_order` in input order, with the results returned as a list.
template <class In, class Fn>
auto parallel_map(std::vector<In> inputs, std::size_t threads, const Fn& fn)
    -> Result<std::vector<decltype(fn(std::move(inputs[0])))>, PoolError> {
  using Out = decltype(fn(std::move(inputs[0])));
  std::vector<Out> results;
  results.reserve(inputs.size());
  auto mapped = parallel_for_each_in_order(
      std::move(inputs),
      threads,
      {},
      [] {},
      fn,
      [&](Out out) {
        results.push_back(std::move(out));
        return true;
      },
      [] {});
  if (!mapped) {
    return std::move(mapped).error();
  }
  return results;
}

// The most bytes a source may hold, on disk or on standard input: the engine addresses a
// source's bytes with 32-bit offsets.
inline constexpr std::uint64_t kMaxSourceBytes = std::numeric_limits<std::uint32_t>::max();

// The whole content of `path` when it is valid UTF-8; otherwise the system's error text, or
// "file is not valid UTF-8".
Result<std::string, std::errc> read_source_text(const std::filesystem::path& path);

// One input read (unless it carries its text) and normalized. Read failures and invalid UTF-8
// give "failed to read ..." (kind read), syntax errors "failed to prepare Python source: ..."
// (kind parse); both carry the project-relative path when the file has one. In analysis mode
// the suppression spans are dropped.
AppResult<engine::PreparedFile> prepare_source(SourceInput input,
                                               const engine::NormalizationOptions& options,
                                               const std::filesystem::path& project_root,
                                               PrepareMode mode,
                                               SourceText source_text = SourceText::Keep);

// `prepare_source` in analysis mode: suppressed regions are left out.
inline AppResult<engine::PreparedFile> prepare_analysis_source(
    SourceInput input,
    const engine::NormalizationOptions& options,
    const std::filesystem::path& project_root) {
  return prepare_source(std::move(input), options, project_root, PrepareMode::Analysis);
}

// `prepare_source` in audit mode: the markers are recorded and nothing is suppressed.
inline AppResult<engine::PreparedFile> prepare_status_source(
    SourceInput input,
    const engine::NormalizationOptions& options,
    const std::filesystem::path& project_root) {
  return prepare_source(std::move(input), options, project_root, PrepareMode::Status);
}

// Prepares every input: on the calling thread with one worker or fewer than two inputs (then
// the first failure stops at once), else on a pool of min(inputs, workers) threads whose
// results are taken in input order as they complete. Without `keep_going` the first failure
// in input order is the result; with it failures are collected. So the outcome never depends
// on `workers`. Fails as a whole on 0 workers and when the pool cannot start.
AppResult<PreparedSources> prepare_sources_with_workers(std::vector<SourceInput> inputs,
                                                        const engine::NormalizationOptions& options,
                                                        std::uint64_t workers,
                                                        const std::filesystem::path& project_root,
                                                        KeepGoing keep_going,
                                                        PrepareMode mode = PrepareMode::Analysis);

// Takes the prepared files one by one, in input order.
using PreparedFileSink = std::function<void(engine::PreparedFile)>;

// Takes the summed size in bytes of the inputs, before the first prepared file.
using SourceSizeSink = std::function<void(std::uint64_t)>;

// `prepare_sources_with_workers` that hands every prepared file to `sink` on the calling
// thread, in input order, as soon as it and every input before it are done, while the pool
// goes on with the rest; returns the errors collected under `keep_going`. Without it, the
// first failure in input order is the result (`sink` has had the files before it). The pool
// claims inputs in input order, each large one moved ahead by the work the pool does while
// it is prepared, so that it is ready when its turn comes; the summed size of the inputs
// goes to `expect` before the first input is prepared on the calling thread, or once the
// pool runs.
AppResult<std::vector<report::AppError>> prepare_sources_in_order(
    std::vector<SourceInput> inputs,
    const engine::NormalizationOptions& options,
    std::uint64_t workers,
    const std::filesystem::path& project_root,
    KeepGoing keep_going,
    PrepareMode mode,
    SourceText source_text,
    const PreparedFileSink& sink,
    const SourceSizeSink& expect = {});

// `prepare_sources_with_workers` without `keep_going`, returning only the files.
AppResult<std::vector<engine::PreparedFile>> prepare_sources(
    std::vector<SourceInput> inputs,
    const engine::NormalizationOptions& options,
    std::uint64_t workers,
    const std::filesystem::path& project_root);

}  // namespace tawn::app
