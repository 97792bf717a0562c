// Times each stage after the corpus of one directory is built, many runs over the same corpus:
// the suffix and LCP arrays of all its tokens (for reference: detection builds them over the
// repeated runs only), the whole detection, metrics, the report model, the JSON and text
// renderings and the summary they share; detection, the report model and the JSON use
// WORKERS threads. Prints the best and median wall time and the median processor time of the
// calling thread for each.
// Usage: bench_after_corpus DIR [RUNS] [WORKERS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/inputs.h"
#include "app/workers.h"
#include "bench_support.h"
#include "config/configuration.h"
#include "config/discovery.h"
#include "engine/corpus.h"
#include "engine/detect.h"
#include "engine/metrics.h"
#include "engine/suffix_array.h"
#include "report/json_report.h"
#include "report/model.h"
#include "report/summary.h"
#include "report/text_report.h"

namespace {

using tawn::bench::fail;
using tawn::bench::seconds_since;
using tawn::bench::thread_cpu_seconds;

using Clock = std::chrono::steady_clock;

// One stage's samples: each run appends one wall time and one processor time, so entry i of both
// vectors belongs to the same run.
struct Timing {
  const char* name;
  std::vector<double> wall;
  std::vector<double> cpu;
};

// The processor clock is read before the wall clock starts and after it stops, so the processor
// window encloses the wall window. Only the calling thread is counted, so for stages that hand
// work to WORKERS threads the processor figure leaves out the workers' time.
template <class F>
void measure(Timing& timing, F&& body) {
  const double cpu_start = thread_cpu_seconds();
  const auto start = Clock::now();
  body();
  timing.wall.push_back(seconds_since(start));
  timing.cpu.push_back(thread_cpu_seconds() - cpu_start);
}

// Takes a copy, so the caller's samples keep their run order. The vector must not be empty; every
// stage gets one sample per run and runs is at least 1.
double best(std::vector<double> values) {
  return *std::min_element(values.begin(), values.end());
}

// Sorts a copy and takes the element at size / 2, which is the upper middle for an even count:
// samples 1, 2, 3, 4 give 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tawn;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS] [WORKERS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // atoi gives 0 for text that is not a number, and the max turns that into one run. Likewise a
  // WORKERS of "0" or "x" becomes 1. The defaults are 10 runs and 8 workers.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const std::uint64_t workers = argc > 3 ? std::max(1ULL, std::strtoull(argv[3], nullptr, 10)) : 8;

  auto configuration = config::resolve_configuration(dir, {}, {});
  if (!configuration) {
    fail("configuration", configuration.error().message);
  }
  const auto& root = configuration->project_root;
  const auto& settings = configuration->settings;
  auto files = config::discover_python_files(
      {dir}, settings, root, config::IgnoreFiles::Use, config::UserDirectories{});
  if (!files) {
    fail("discovery", files.error().message);
  }
  // The corpus is built once, before any timing, and every run reuses it, so discovery,
  // preparation and corpus building are not in the figures.
  engine::CorpusBuilder builder;
  // Each prepared file is moved into the builder as its callback receives it, and the byte total
  // goes to reserve. The returned list of per-file errors feeds the report input; only a failed
  // call ends the benchmark.
  auto errors = app::prepare_sources_in_order(
      app::build_source_inputs(std::move(files->sources), std::nullopt),
      settings.normalization_options(),
      workers,
      root,
      app::KeepGoing::Yes,
      app::PrepareMode::Analysis,
      app::SourceText::Drop,
      [&](engine::PreparedFile file) { builder.add(std::move(file)); },
      [&](std::uint64_t bytes) { builder.reserve(bytes); });
  if (!errors) {
    fail("preparation", errors.error().code.message);
  }
  auto corpus = std::move(builder).finish();
  if (!corpus) {
    fail("corpus", corpus.error().message);
  }
  const engine::AnalysisSettings analysis =
      config::build_analysis_settings(settings, false, {}, std::nullopt, true);
  // Built once and shared by the report model of every run.
  const report::ReportInput input{analysis, *errors, root, false, errors->empty(), workers};

  // The loop refers to these stages by index 0 to 7, so reordering this list means renumbering
  // those calls.
  std::vector<Timing> timings = {{"suffix array (all tokens)", {}, {}},
                                 {"lcp array (all tokens)", {}, {}},
                                 {"detection", {}, {}},
                                 {"metrics", {}, {}},
                                 {"report model (with metrics)", {}, {}},
                                 {"json", {}, {}},
                                 {"summary", {}, {}},
                                 {"text", {}, {}}};
  std::size_t groups_found = 0;
  std::size_t json_bytes = 0;
  std::size_t text_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    // Declared outside the lambda so that only the build falls inside the timed window, and so
    // that the LCP stage can read it.
    std::vector<std::uint32_t> sa;
    measure(timings[0],
            [&] { sa = std::move(engine::build_suffix_array(corpus->tokens)).value(); });
    measure(timings[1], [&] { (void)engine::build_lcp_array(corpus->tokens, sa); });
    std::vector<engine::DuplicateGroup> groups;
    // Detection is given the corpus, not the arrays above, so its time includes its own array work
    // over the repeated runs.
    measure(timings[2], [&] {
      auto found =
          engine::detect_duplicates(*corpus, settings.min_lines, settings.same_file, workers);
      if (!found) {
        fail("detection", found.error().message);
      }
      groups = std::move(found).value();
    });
    groups_found = groups.size();
    measure(timings[3], [&] { (void)engine::compute_metrics(corpus->files, groups); });
    // Kept in an optional so the model built inside the timed lambda outlives it. The JSON,
    // summary and text stages read it.
    std::optional<report::Report> built;
    measure(timings[4], [&] {
      auto model = report::build_report(corpus->files, groups, input);
      if (!model) {
        fail("report", model.error().message);
      }
      built = std::move(model).value();
    });
    measure(timings[5], [&] { json_bytes = report::render_json_report(*built, workers)->size(); });
    std::optional<report::ReportSummary> summary;
    // Must run before the text stage, which dereferences this summary.
    measure(timings[6], [&] { summary = report::summarize_report(*built, true); });
    measure(timings[7],
            [&] { text_bytes = report::render_text_report(*built, *summary, false).size(); });
  }
  // The group count and the two sizes are those of the last run.
  std::printf("%s: tokens %zu, groups %zu, json %zu bytes, text %zu bytes, %d runs\n",
              dir.c_str(),
              corpus->tokens.size(),
              groups_found,
              json_bytes,
              text_bytes,
              runs);
  for (const Timing& timing : timings) {
    std::printf("  %-28s best %.4f s, median %.4f s, median cpu %.4f s\n",
                timing.name,
                best(timing.wall),
                median(timing.wall),
                median(timing.cpu));
  }
  return 0;
}
