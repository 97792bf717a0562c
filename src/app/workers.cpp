#include "app/workers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <numeric>
#include <system_error>
#include <utility>

#include "app/errors.h"
#include "engine/normalize.h"
#include "platform/file.h"
#include "platform/file_status.h"
#include "platform/memory.h"
#include "platform/os_error.h"
#include "util/path_components.h"
#include "util/unicode.h"
#include "util/work_split.h"

namespace tawn::app {

namespace {

Error<std::errc> system_failure(platform::OsError error) {
  return Error<std::errc>{
      static_cast<std::errc>(platform::to_error_code(error).default_error_condition().value()),
      platform::os_error_message(error)};
}

AppError read_failure(const SourceInput& input,
                      const std::string& reason,
                      const std::filesystem::path& project_root) {
  return attach_display_path(
      make_app_error(AppErrorKind::Read,
                     "failed to read " + util::path_text(input.path) + ": " + reason),
      input.path,
      project_root);
}

}  // namespace

Result<std::string, std::errc> read_source_text(const std::filesystem::path& path) {
  auto read = platform::read_regular_file(path, kMaxSourceBytes);
  if (!read) {
    if (read.error().not_regular) {
      return Error<std::errc>{std::errc::invalid_argument, "not a regular file"};
    }
    return system_failure(read.error().error);
  }
  std::string text = std::move(read).value();
  if (!util::is_valid_utf8(text)) {
    return Error<std::errc>{std::errc::illegal_byte_sequence, "file is not valid UTF-8"};
  }
  return text;
}

AppResult<engine::PreparedFile> prepare_source(SourceInput input,
                                               const engine::NormalizationOptions& options,
                                               const std::filesystem::path& project_root,
                                               PrepareMode mode,
                                               SourceText source_text) {
  std::string text;
  if (input.text) {
    text = std::move(*input.text);
  } else {
    auto read = read_source_text(input.path);
    if (!read) {
      return app_failure(read_failure(input, read.error().message, project_root));
    }
    text = std::move(read).value();
  }
  const auto normalize_mode =
      mode == PrepareMode::Status ? engine::NormalizeMode::Audit : engine::NormalizeMode::Analysis;
  auto prepared = engine::normalize_source(input.path, std::move(text), options, normalize_mode);
  if (!prepared) {
    AppError error = make_app_error(AppErrorKind::Parse,
                                    "failed to prepare Python source: " +
                                        engine::format_source_parse_error(prepared.error().code));
    return app_failure(attach_display_path(std::move(error), input.path, project_root));
  }
  engine::PreparedFile file = std::move(prepared).value();
  if (mode == PrepareMode::Analysis) {
    file.suppression_spans.clear();
  }
  // Files live until the report is built, so what they do not use is given back here, on
  // the worker.
  file.release_spare_capacity();
  if (source_text == SourceText::Drop) {
    file.drop_source();
  }
  return file;
}

namespace {

// Takes the per-input results in input order and hands the files on. Without `keep_going`
// the first failure ends the collection and becomes the result.
class ResultCollector {
 public:
  ResultCollector(KeepGoing keep_going, const PreparedFileSink& sink)
      : keep_going_(keep_going), sink_(sink) {}

  // False once the collection has ended on a failure.
  bool add(AppResult<engine::PreparedFile> result) {
    if (result) {
      sink_(std::move(result).value());
    } else if (keep_going_ == KeepGoing::Yes) {
      errors_.push_back(std::move(result).error().code);
    } else {
      failure_ = std::move(result).error();
      return false;
    }
    return true;
  }

  AppResult<std::vector<AppError>> finish() && {
    if (failure_) {
      return std::move(*failure_);
    }
    return std::move(errors_);
  }

 private:
  KeepGoing keep_going_;
  const PreparedFileSink& sink_;
  std::vector<AppError> errors_;
  std::optional<Error<AppError>> failure_;
};

// The size of each input from `begin` to `end`: its text's, or the file's (0 when it cannot
// be found out, and for a file too large to read, which fails at once).
void fill_input_sizes(const std::vector<SourceInput>& inputs,
                      std::size_t begin,
                      std::size_t end,
                      std::vector<std::uint64_t>& sizes) {
  for (std::size_t i = begin; i < end; ++i) {
    if (inputs[i].text) {
      sizes[i] = inputs[i].text->size();
    } else if (auto status = platform::status(inputs[i].path);
               status && status->type == platform::FileType::Regular &&
               status->size <= kMaxSourceBytes) {
      sizes[i] = status->size;
    }
  }
}

// The size of every input. Looking the paths up costs the kernel far more than the rest of
// the ordering, so `threads` threads share it, each claiming contiguous runs.
std::vector<std::uint64_t> input_sizes(const std::vector<SourceInput>& inputs,
                                       std::size_t threads) {
  std::vector<std::uint64_t> sizes(inputs.size(), 0);
  util::for_each_run(util::WorkSplit(inputs.size(), threads),
                     [&](std::size_t, std::size_t begin, std::size_t end) {
                       fill_input_sizes(inputs, begin, end, sizes);
                     });
  return sizes;
}

// About how much heap preparing takes, in bytes per source byte: the prepared files, the
// lists built from them and the token list of the file being prepared.
constexpr std::uint64_t kHeapPerSourceByte = 4;

// Sizes come from the file system and the estimates multiply them: sums and products saturate
// rather than wrap, however many and however large the inputs.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a
             ? std::numeric_limits<std::uint64_t>::max()
             : a * b;
}

std::uint64_t summed(const std::vector<std::uint64_t>& sizes) {
  return std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0}, saturating_add);
}

// The calling thread takes results in input order while the pool works, so an input is due
// about when the pool has got through the inputs before it; one that takes long must be
// claimed that much earlier, or the calling thread waits for it (and at the end, the whole
// pool does). While `threads` threads prepare one input, the pool gets through about
// `threads` times its size, so each input is claimed as if it stood that far before its place.
std::vector<std::size_t> claim_order(const std::vector<std::uint64_t>& sizes, std::size_t threads) {
  // Both terms are held to the signed range, so their difference always fits.
  constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
  std::vector<std::int64_t> due(sizes.size());
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::uint64_t lead = std::min(saturating_multiply(threads, sizes[i]), kMost);
    due[i] = static_cast<std::int64_t>(before) - static_cast<std::int64_t>(lead);
    before = std::min(saturating_add(before, sizes[i]), kMost);
  }
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(
      order.begin(), order.end(), [&due](std::size_t a, std::size_t b) { return due[a] < due[b]; });
  return order;
}

}  // namespace

AppResult<std::vector<AppError>> prepare_sources_in_order(
    std::vector<SourceInput> inputs,
    const engine::NormalizationOptions& options,
    std::uint64_t workers,
    const std::filesystem::path& project_root,
    KeepGoing keep_going,
    PrepareMode mode,
    SourceText source_text,
    const PreparedFileSink& sink,
    const SourceSizeSink& expect) {
  if (workers == 0) {
    return app_failure(
        make_app_error(AppErrorKind::Configuration, "worker count must be at least 1"));
  }
  platform::keep_freed_memory();
  ResultCollector collector(keep_going, sink);
  if (workers == 1 || inputs.size() < 2) {
    const std::uint64_t total = summed(input_sizes(inputs, 1));
    platform::grow_heap_with_large_pages(saturating_multiply(kHeapPerSourceByte, total));
    if (expect) {
      expect(total);
    }
    // Stops reading at the first failure when failures are not collected.
    for (auto& input : inputs) {
      if (!collector.add(
              prepare_source(std::move(input), options, project_root, mode, source_text))) {
        break;
      }
    }
    return std::move(collector).finish();
  }
  const std::size_t threads =
      workers < inputs.size() ? static_cast<std::size_t>(workers) : inputs.size();
  // Each job gets its own copy of the options; the root is only read.
  auto job = [&options, &project_root, mode, source_text](SourceInput input) {
    const engine::NormalizationOptions own_options = options;
    return prepare_source(std::move(input), own_options, project_root, mode, source_text);
  };
  const std::vector<std::uint64_t> sizes = input_sizes(inputs, threads);
  const std::uint64_t total = summed(sizes);
  // Each thread's files are allocated from its own heap, and each thread gets about as much.
  const auto grow_heap = [share = saturating_multiply(kHeapPerSourceByte, total) / threads] {
    platform::grow_heap_with_large_pages(share);
  };
  const std::vector<std::size_t> order = claim_order(sizes, threads);
  // Past the first failure in input order nothing can change the outcome, so the rest of the
  // inputs are left alone. What `expect` sizes takes a while to set up, which the pool's
  // first inputs hide.
  auto done = parallel_for_each_in_order(
      std::move(inputs),
      threads,
      order,
      grow_heap,
      job,
      [&collector](AppResult<engine::PreparedFile> r) { return collector.add(std::move(r)); },
      [&expect, total] {
        if (expect) {
          expect(total);
        }
      });
  if (!done) {
    if (done.error().code == PoolError::OutOfMemory) {
      return app_failure(out_of_memory_error());
    }
    if (done.error().code == PoolError::Failed) {
      return app_failure(internal_failure_error(done.error().message));
    }
    return app_failure(make_app_error(AppErrorKind::Internal,
                                      "failed to create worker pool: " + done.error().message));
  }
  return std::move(collector).finish();
}

AppResult<PreparedSources> prepare_sources_with_workers(std::vector<SourceInput> inputs,
                                                        const engine::NormalizationOptions& options,
                                                        std::uint64_t workers,
                                                        const std::filesystem::path& project_root,
                                                        KeepGoing keep_going,
                                                        PrepareMode mode) {
  PreparedSources sources;
  auto errors = prepare_sources_in_order(
      std::move(inputs),
      options,
      workers,
      project_root,
      keep_going,
      mode,
      SourceText::Keep,
      [&sources](engine::PreparedFile file) { sources.files.push_back(std::move(file)); });
  if (!errors) {
    return std::move(errors).error();
  }
  sources.errors = std::move(errors).value();
  return sources;
}

AppResult<std::vector<engine::PreparedFile>> prepare_sources(
    std::vector<SourceInput> inputs,
    const engine::NormalizationOptions& options,
    std::uint64_t workers,
    const std::filesystem::path& project_root) {
  TAWN_TRY_ASSIGN(PreparedSources sources,
                  prepare_sources_with_workers(
                      std::move(inputs), options, workers, project_root, KeepGoing::No));
  return std::move(sources.files);
}

}  // namespace tawn::app
