// Time and memory of the suffix array (and, for reference, the LCP array) on the corpus of a
// real source tree, on several copies of it, and on synthetic repetitive sequences.
// Usage: bench_suffix [DIR] [RUNS]; without DIR only the synthetic cases run.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/inputs.h"
#include "app/workers.h"
#include "bench_support.h"
#include "config/configuration.h"
#include "config/discovery.h"
#include "engine/corpus.h"
#include "engine/suffix_array.h"

namespace {

using tawn::bench::fail;
using tawn::bench::rss_kib;
using tawn::bench::seconds_since;

using Tokens = std::vector<std::uint32_t>;
using Clock = std::chrono::steady_clock;

// The prepared files of `dir` under default settings, `copies` times over (each copy under
// its own path prefix, so that every line of one copy recurs in the others).
std::vector<tawn::engine::PreparedFile> prepare_tree(const std::filesystem::path& dir, int copies) {
  using namespace tawn;
  // The tree's own configuration is used; its project_root serves as both the discovery root and
  // the preparation root.
  auto configuration = config::resolve_configuration(dir, {}, {});
  if (!configuration) {
    fail("configuration", configuration.error().message);
  }
  const auto& settings = configuration->settings;
  auto files = config::discover_python_files({dir},
                                             settings,
                                             configuration->project_root,
                                             config::IgnoreFiles::Use,
                                             config::UserDirectories{});
  if (!files) {
    fail("discovery", files.error().message);
  }
  auto inputs = app::build_source_inputs(std::move(files->sources), std::nullopt);
  auto prepared = app::prepare_sources_with_workers(std::move(inputs),
                                                    settings.normalization_options(),
                                                    4,
                                                    configuration->project_root,
                                                    app::KeepGoing::Yes);
  if (!prepared) {
    fail("preparation", prepared.error().code.message);
  }
  std::vector<engine::PreparedFile> all;
  for (int copy = 0; copy < copies; ++copy) {
    for (const engine::PreparedFile& file : prepared->files) {
      // A copy, so prepared still holds its files for the next pass. relative_path drops the root,
      // so /src/a.py becomes /copy1/src/a.py in copy 1, and the paths of each copy differ.
      engine::PreparedFile copied = file;
      copied.path =
          std::filesystem::path("/copy" + std::to_string(copy)) / file.path.relative_path();
      all.push_back(std::move(copied));
    }
  }
  return all;
}

// Only the token sequence of the built corpus is kept, since that is all the cases time.
Tokens corpus_tokens(const std::filesystem::path& dir, int copies) {
  auto corpus = tawn::engine::build_corpus(prepare_tree(dir, copies));
  if (!corpus) {
    fail("corpus", corpus.error().message);
  }
  return std::move(corpus->tokens);
}

// `lines` lines cut into files of `per_file` lines (each followed by its separator), the
// line at offset i of a file having identifier `line_id(file, i)`.
template <class LineId>
Tokens synthetic_corpus(std::size_t lines, std::size_t per_file, LineId line_id) {
  // Identifiers are computed first, because the separators must start above the largest of them.
  Tokens ids(lines);
  for (std::size_t i = 0; i < lines; ++i) {
    ids[i] = line_id(i / per_file, i % per_file);
  }
  // Each file end gets a new separator one above the last, so no two separators are equal and none
  // equals a line identifier. With 5 lines of identifier 0 and per_file 2, the tokens are 0 0 1 0
  // 0 2 0 3.
  std::uint32_t separator = *std::max_element(ids.begin(), ids.end()) + 1;
  Tokens tokens;
  for (std::size_t i = 0; i < lines; ++i) {
    tokens.push_back(ids[i]);
    // The last file gets its separator even when it is shorter than per_file.
    if ((i + 1) % per_file == 0 || i + 1 == lines) {
      tokens.push_back(separator++);
    }
  }
  return tokens;
}

// Each word is the previous one followed by the one before that: 0, 01, 010, 01001, 01001010, and
// so on. It grows until it reaches n tokens and is then cut to exactly n.
Tokens fibonacci_word(std::size_t n) {
  Tokens previous = {0};
  Tokens word = {0, 1};
  while (word.size() < n) {
    Tokens next = word;
    next.insert(next.end(), previous.begin(), previous.end());
    previous = std::move(word);
    word = std::move(next);
  }
  word.resize(n);
  return word;
}

void run_case(const char* name, const Tokens& tokens, int runs) {
  // The first run also measures the construction's peak above what is live before it.
  malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  // Read after freed heap memory is returned to the system and the peak resident size is reset
  // through clear_refs, so the peak below counts only what the construction adds.
  const long before_kib = rss_kib("VmRSS:");
  double best_sa = 1e9;
  double best_lcp = 1e9;
  long peak_kib = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    auto sa = tawn::engine::build_suffix_array(tokens);
    best_sa = std::min(best_sa, seconds_since(start));
    if (!sa) {
      fail("suffix array", sa.error().message);
    }
    // The peak is read only on the first run, before the LCP array is built, so it covers the
    // suffix array alone.
    if (run == 0) {
      peak_kib = rss_kib("VmHWM:") - before_kib;
    }
    start = Clock::now();
    auto lcp = tawn::engine::build_lcp_array(tokens, *sa);
    best_lcp = std::min(best_lcp, seconds_since(start));
    if (!lcp) {
      fail("lcp array", lcp.error().message);
    }
  }
  // Bytes per token: a 40000 KiB peak over 4M tokens prints 40000 × 1024 / 4000000 ≈ 10.2.
  std::printf("%-44s tokens %9zu | suffix array %.3f s (peak %.1f B/token), lcp %.3f s\n",
              name,
              tokens.size(),
              best_sa,
              static_cast<double>(peak_kib) * 1024.0 / static_cast<double>(tokens.size()),
              best_lcp);
  // Flushed so each case's line appears as soon as that case is done, even when output goes to a
  // pipe.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : "";
  // At least one run, so the printed best times and peak always come from a measurement.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!dir.empty()) {
    // The real tree alone, then four copies of it, in which every line recurs in three other
    // files.
    for (const int copies : {1, 4}) {
      const std::string name = dir.filename().string() + " x" + std::to_string(copies);
      run_case(name.c_str(), corpus_tokens(dir, copies), runs);
    }
  }
  const std::size_t n = 4000000;
  // All 4M lines are equal and sit in one file with one separator.
  run_case("one line repeated, 4M lines",
           synthetic_corpus(n, n, [](std::size_t, std::size_t) { return 0U; }),
           runs);
  run_case("10-line block repeated in one file, 4M",
           synthetic_corpus(
               n, n, [](std::size_t, std::size_t i) { return static_cast<std::uint32_t>(i % 10); }),
           runs);
  // 80000 identical files, each of 50 distinct lines.
  run_case("one 50-line file copied, 4M lines",
           synthetic_corpus(
               n, 50, [](std::size_t, std::size_t i) { return static_cast<std::uint32_t>(i); }),
           runs);
  // A fixed seed, so the random case is the same on every run of the program.
  std::mt19937 random(7);
  run_case("random lines of 1M texts, files of 200, 4M",
           synthetic_corpus(n,
                            200,
                            [&random](std::size_t, std::size_t) {
                              return static_cast<std::uint32_t>(random() % 1000000);
                            }),
           runs);
  // Only the tokens 0 and 1, with no separator.
  run_case("fibonacci word, 4M", fibonacci_word(n), runs);
  return 0;
}
