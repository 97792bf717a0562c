// Times each stage of a scan over one directory on the main thread: discovery, destination
// checks, preparation with the corpus built as files arrive (split into the time the main
// thread interned and the time it waited for the pool), the corpus layout, suffix array and
// detection, report (its model apart) and the JSON report; and the processor time of the main
// thread. Usage: bench_stages DIR [WORKERS] [RUNS]
#include <sys/resource.h>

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
#include "report/destination.h"
#include "report/json_report.h"
#include "report/model.h"
#include "report/summary.h"
#include "report/text_report.h"

namespace {

using tawn::bench::fail;
using tawn::bench::seconds_since;
using tawn::bench::thread_cpu_seconds;

using Clock = std::chrono::steady_clock;

// The page faults the calling thread has taken: a fault costs the main thread as much as a
// few hundred interned lines.
long thread_page_faults() {
  // Only minor faults are read (ru_minflt), and RUSAGE_THREAD limits the count to the calling
  // thread, so faults taken by pool workers never show in these figures.
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Runs one complete scan and prints one block of figures. Configuration is resolved before any
// clock starts, so its cost appears in no figure; each later stage restarts `start`, so no two
// stage times overlap, except that the report time includes the model time.
void run_once(const std::filesystem::path& dir, std::uint64_t workers) {
  using namespace tawn;
  auto configuration = config::resolve_configuration(dir, {}, {});
  if (!configuration) {
    fail("configuration", configuration.error().message);
  }
  const auto& root = configuration->project_root;
  const auto& settings = configuration->settings;

  // These are the processor-time and fault baselines for the whole run; main_cpu stops after the
  // text report, so the JSON rendering falls outside it.
  const double cpu_start = thread_cpu_seconds();
  const long faults_start = thread_page_faults();
  auto start = Clock::now();
  auto files = config::discover_python_files(
      {dir}, settings, root, config::IgnoreFiles::Use, config::UserDirectories{});
  if (!files) {
    fail("discovery", files.error().message);
  }
  const double discovery = seconds_since(start);
  // Read before the sources are moved into build_source_inputs below, after which this vector can
  // no longer be relied on to hold them.
  const std::size_t file_count = files->sources.size();

  start = Clock::now();
  auto inputs = app::build_source_inputs(std::move(files->sources), std::nullopt);
  std::vector<std::filesystem::path> paths;
  for (const auto& input : inputs) {
    paths.push_back(input.path);
  }
  // Checked with no report destinations, no read files and no baseline file, which is the case of
  // a run without --report or baseline options.
  if (auto checked = report::validate_report_destinations({}, paths, {}); !checked) {
    fail("destinations", checked.error().message);
  }
  const double destinations = seconds_since(start);

  start = Clock::now();
  const double preparation_cpu_start = thread_cpu_seconds();
  const long preparation_faults_start = thread_page_faults();
  engine::CorpusBuilder builder;
  // interning sums only the time spent inside builder.add; the rest of the preparation's wall time
  // is printed as waiting.
  double interning = 0;
  // Stays -1, and is printed as -1, when no file is ever handed over.
  double first_file = -1;
  double reserve_time = 0;
  double pool_started = 0;
  // With KeepGoing::Yes the returned list holds the per-file failures, which are printed below as
  // failed. The two callbacks feed the builder in the same way the application does.
  auto errors = app::prepare_sources_in_order(
      std::move(inputs),
      settings.normalization_options(),
      workers,
      root,
      app::KeepGoing::Yes,
      app::PrepareMode::Analysis,
      app::SourceText::Drop,
      [&](engine::PreparedFile file) {
        // Taken on arrival, so the wait for this file is not counted as interning.
        const auto added = Clock::now();
        if (first_file < 0) {
          first_file = seconds_since(start);
        }
        builder.add(std::move(file));
        interning += seconds_since(added);
      },
      [&](std::uint64_t bytes) {
        const auto reserving = Clock::now();
        // Records when the reserve callback runs, relative to the start of preparation; this is
        // printed as the time after which the pool was running.
        pool_started = seconds_since(start);
        builder.reserve(bytes);
        reserve_time = seconds_since(reserving);
      });
  if (!errors) {
    fail("preparation", errors.error().code.message);
  }
  const double preparation = seconds_since(start);
  const double preparation_cpu = thread_cpu_seconds() - preparation_cpu_start;
  const long preparation_faults = thread_page_faults() - preparation_faults_start;
  const std::size_t failed = errors->size();

  start = Clock::now();
  auto corpus = std::move(builder).finish();
  if (!corpus) {
    fail("corpus", corpus.error().message);
  }
  const double corpus_time = seconds_since(start);

  start = Clock::now();
  auto groups = engine::detect_duplicates(*corpus, settings.min_lines, settings.same_file, workers);
  if (!groups) {
    fail("detection", groups.error().message);
  }
  const double detection = seconds_since(start);

  start = Clock::now();
  // Built with no active baseline, no focus targets and no virtual source; the final true matches
  // the KeepGoing::Yes given to preparation.
  const engine::AnalysisSettings analysis =
      config::build_analysis_settings(settings, false, {}, std::nullopt, true);
  // The scan counts as complete only when no file failed.
  const report::ReportInput input{analysis, *errors, root, false, errors->empty(), workers};
  auto built = report::build_report(corpus->files, *groups, input);
  if (!built) {
    fail("report", built.error().message);
  }
  // Measured from the same start as report_time, so the printed report figure already includes the
  // model.
  const double model_time = seconds_since(start);
  const auto summary = report::summarize_report(*built, true);
  const std::string text = report::render_text_report(*built, summary, false);
  const double report_time = seconds_since(start);
  const double main_cpu = thread_cpu_seconds() - cpu_start;

  start = Clock::now();
  auto json = report::render_json_report(*built, workers);
  if (!json) {
    fail("JSON report", report::format_report_error(json.error()));
  }
  const double json_time = seconds_since(start);
  std::size_t occurrences = 0;
  for (const engine::DuplicateGroup& group : *groups) {
    occurrences += group.occurrences.size();
  }

  // Waiting is preparation minus interning, so it also includes the reserve callback and anything
  // else the main thread does between files.
  std::printf(
      "files %zu (failed %zu), tokens %zu, groups %zu, occurrences %zu\n"
      "  discovery %.3f s | destinations %.3f s | preparation %.3f s (main thread interning "
      "%.3f s, waiting %.3f s) | corpus layout %.3f s | suffix array + detection %.3f s | "
      "report %.3f s (model %.3f s; %zu bytes)\n"
      "  JSON report %.3f s (%zu bytes), not in the main thread's processor time\n"
      "  pool running after %.3f s, corpus lists sized in %.3f s, first file after %.3f s\n"
      "  main thread processor time %.3f s, of which preparation %.3f s; page faults %ld, of "
      "which preparation %ld\n",
      file_count,
      failed,
      corpus->tokens.size(),
      groups->size(),
      occurrences,
      discovery,
      destinations,
      preparation,
      interning,
      preparation - interning,
      corpus_time,
      detection,
      report_time,
      model_time,
      text.size(),
      json_time,
      json->size(),
      pool_started,
      reserve_time,
      first_file,
      main_cpu,
      preparation_cpu,
      thread_page_faults() - faults_start,
      preparation_faults);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [WORKERS] [RUNS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // strtoull yields 0 for text that is not a number, and the loop below raises that to one worker;
  // a non-numeric RUNS gives 0 runs and no output.
  const std::uint64_t workers = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  for (int i = 0; i < runs; ++i) {
    run_once(dir, workers == 0 ? 1 : workers);
  }
  return 0;
}
