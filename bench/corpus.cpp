// Prepares every source under a directory once, then times the corpus builder taking the
// prepared files one by one, as the main thread does while the pool works, with the lists
// sized as a scan sizes them, and counts the page faults. Only the first run writes fresh
// pages as a scan does; later runs reuse the memory the earlier ones freed, so compare
// first runs of separate processes. Usage: bench_corpus DIR [RUNS]
#include "engine/corpus.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/inputs.h"
#include "app/workers.h"
#include "bench_support.h"
#include "config/configuration.h"
#include "config/discovery.h"

namespace {

using tawn::bench::fail;
using tawn::bench::seconds_since;
using tawn::bench::thread_cpu_seconds;

// The page faults of the process so far.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tawn;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  auto configuration = config::resolve_configuration(dir, {}, {});
  if (!configuration) {
    fail("configuration", configuration.error().message);
  }
  auto found = config::discover_python_files({dir},
                                             configuration->settings,
                                             configuration->project_root,
                                             config::IgnoreFiles::Use,
                                             config::UserDirectories{});
  if (!found) {
    fail("discovery", found.error().message);
  }
  auto inputs = app::build_source_inputs(std::move(found->sources), std::nullopt);
  std::vector<engine::PreparedFile> prepared;
  std::uint64_t bytes = 0;
  auto errors = app::prepare_sources_in_order(
      std::move(inputs),
      configuration->settings.normalization_options(),
      8,
      configuration->project_root,
      app::KeepGoing::Yes,
      app::PrepareMode::Analysis,
      app::SourceText::Drop,
      [&](engine::PreparedFile file) { prepared.push_back(std::move(file)); },
      [&](std::uint64_t total) { bytes = total; });
  if (!errors) {
    fail("preparation", errors.error().code.message);
  }
  for (int run = 0; run < runs; ++run) {
    std::vector<engine::PreparedFile> files = prepared;
    const long faults = minor_faults();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_seconds();
    engine::CorpusBuilder builder;
    builder.reserve(bytes);
    const double reserved = seconds_since(start);
    for (auto& file : files) {
      builder.add(std::move(file));
    }
    const double added = seconds_since(start);
    auto corpus = std::move(builder).finish();
    if (!corpus) {
      fail("corpus", corpus.error().message);
    }
    std::printf(
        "files %zu, tokens %zu, distinct %u: reserve %.4f s, add %.4f s, finish %.4f s, "
        "processor %.4f s, %ld page faults\n",
        prepared.size(),
        corpus->tokens.size(),
        corpus->distinct,
        reserved,
        added - reserved,
        seconds_since(start) - added,
        thread_cpu_seconds() - cpu,
        minor_faults() - faults);
  }
  return 0;
}
