// Times each stage of a scan over one directory: discovery, preparation, corpus, suffix array
// and detection, report. Usage: bench_stages DIR [WORKERS] [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/inputs.h"
#include "app/workers.h"
#include "config/configuration.h"
#include "config/discovery.h"
#include "engine/corpus.h"
#include "engine/detect.h"
#include "report/model.h"
#include "report/summary.h"
#include "report/text_report.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const char* stage, const std::string& message) {
  std::fprintf(stderr, "%s failed: %s\n", stage, message.c_str());
  std::exit(2);
}

void run_once(const std::filesystem::path& dir, std::uint64_t workers) {
  using namespace tawn;
  auto configuration = config::resolve_configuration(dir, {}, {});
  if (!configuration) {
    fail("configuration", configuration.error().message);
  }
  const auto& root = configuration->project_root;
  const auto& settings = configuration->settings;

  auto start = Clock::now();
  auto files = config::discover_python_files({dir}, settings, root, config::IgnoreFiles::Use);
  if (!files) {
    fail("discovery", files.error().message);
  }
  const double discovery = seconds_since(start);
  const std::size_t file_count = files->size();

  start = Clock::now();
  auto inputs = app::build_source_inputs(std::move(files).value(), std::nullopt);
  auto prepared = app::prepare_sources_with_workers(
      std::move(inputs), settings.normalization_options(), workers, root, app::KeepGoing::Yes);
  if (!prepared) {
    fail("preparation", prepared.error().message);
  }
  const double preparation = seconds_since(start);
  const std::size_t failed = prepared->errors.size();

  start = Clock::now();
  auto corpus = engine::build_corpus(std::move(prepared->files));
  if (!corpus) {
    fail("corpus", corpus.error().message);
  }
  const double corpus_time = seconds_since(start);

  start = Clock::now();
  auto groups = engine::detect_duplicates(*corpus, settings.min_lines, settings.same_file);
  if (!groups) {
    fail("detection", groups.error().message);
  }
  const double detection = seconds_since(start);

  start = Clock::now();
  const config::AnalysisSettings analysis =
      config::build_analysis_settings(settings, false, {}, std::nullopt, true);
  const std::vector<report::AppError> errors = std::move(prepared->errors);
  const report::ReportInput input{analysis, errors, root, false, errors.empty()};
  auto built = report::build_report(corpus->files, *groups, input);
  if (!built) {
    fail("report", built.error().message);
  }
  const auto summary = report::summarize_report(*built, true);
  const std::string text = report::render_text_report(*built, summary, false);
  const double report_time = seconds_since(start);

  std::printf(
      "files %zu (failed %zu), tokens %zu, groups %zu | discovery %.3f s, preparation %.3f s, "
      "corpus %.3f s, suffix array + detection %.3f s, report %.3f s (%zu bytes)\n",
      file_count,
      failed,
      corpus->tokens.size(),
      groups->size(),
      discovery,
      preparation,
      corpus_time,
      detection,
      report_time,
      text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [WORKERS] [RUNS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::uint64_t workers = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  for (int i = 0; i < runs; ++i) {
    run_once(dir, workers == 0 ? 1 : workers);
  }
  return 0;
}
