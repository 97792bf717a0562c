// Parses and normalizes every .py file under a directory on one thread and prints the
// throughput of each stage and the peak heap use of one file relative to its size.
//
//   bench_parse DIR [REPEAT]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "engine/normalize.h"
#include "engine/parse_source.h"
#include "util/unicode.h"
#include "bench_support.h"

namespace {

using tawn::bench::seconds_since;

// Heap accounting through the replaceable global allocation functions: each block carries
// its size in a 16-byte header so that frees can be counted exactly.
std::size_t g_live = 0;
// High-water mark of g_live. main sets it to g_live before each measured call, so g_peak minus the
// base is the extra heap that call reached at most.
std::size_t g_peak = 0;

// Mallocs 16 bytes more than asked, stores the requested size in the first word and returns the
// address 16 bytes in. For example, new of 40 bytes mallocs 56, and g_live rises by 40. The header
// and malloc's own overhead are not counted. Throwing bad_alloc on failure keeps operator new's
// contract.
void* counted_alloc(std::size_t size) {
  void* raw = std::malloc(size + 16);
  if (raw == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<std::size_t*>(raw) = size;
  g_live += size;
  g_peak = std::max(g_peak, g_live);
  return static_cast<char*>(raw) + 16;
}

// Null is ignored, as delete of null must do nothing. Otherwise it steps back 16 bytes to the
// header written by counted_alloc and subtracts the recorded size.
void counted_free(void* p) {
  if (p == nullptr) {
    return;
  }
  void* raw = static_cast<char*>(p) - 16;
  g_live -= *static_cast<std::size_t*>(raw);
  std::free(raw);
}

}  // namespace

// Replacing the global operators sends every new and delete in the program, containers in the
// libraries included, through the counter.
void* operator new(std::size_t size) {
  return counted_alloc(size);
}
void* operator new[](std::size_t size) {
  return counted_alloc(size);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
// The sized forms ignore the size passed in and trust the header instead.
void operator delete(void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_free(p);
}

namespace {

struct Source {
  std::filesystem::path path;
  std::string text;
};

std::vector<Source> read_sources(const std::filesystem::path& root) {
  std::vector<Source> sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".py") {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (tawn::util::is_valid_utf8(text)) {
      sources.push_back({entry.path(), std::move(text)});
    }
  }
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
    return a.path < b.path;
  });
  return sources;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [REPEAT]\n", argv[0]);
    return 2;
  }
  const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::vector<Source> sources = read_sources(argv[1]);
  std::size_t bytes = 0;
  for (const Source& source : sources) {
    bytes += source.text.size();
  }
  // Both timed stages and the memory pass use these same options.
  const tawn::engine::NormalizationOptions options{true, true, true, true};

  // Throughput: best of `repeat` passes over all files.
  double best_parse = 1e300;
  double best_prepare = 1e300;
  std::size_t failures = 0;
  // failures is reset each round, so the printed count is one pass's syntax errors, not a sum over
  // rounds.
  for (int round = 0; round < repeat; ++round) {
    failures = 0;
    auto start = std::chrono::steady_clock::now();
    for (const Source& source : sources) {
      const auto parsed = tawn::engine::parse_python_source(source.text, options);
      failures += parsed ? 0 : 1;
    }
    best_parse = std::min(best_parse, seconds_since(start));
    start = std::chrono::steady_clock::now();
    for (const Source& source : sources) {
      const auto prepared = tawn::engine::normalize_source(
          source.path, source.text, options, tawn::engine::NormalizeMode::Analysis);
      (void)prepared;
    }
    best_prepare = std::min(best_prepare, seconds_since(start));
  }

  // Peak heap of one file: parse and normalize it alone, against its size.
  double worst_ratio = 0;
  double worst_parse_ratio = 0;
  std::size_t measured = 0;
  std::size_t over_four = 0;
  std::vector<double> ratios;
  std::vector<double> parse_ratios;
  std::string worst_file;
  double largest_ratio = 0;
  std::size_t largest_size = 0;
  for (const Source& source : sources) {
    if (source.text.size() < 16 * 1024) {
      continue;  // fixed overheads dominate tiny files
    }
    // The copies are made before the baseline is read, so their memory is part of base rather than
    // the measured peak; they are then moved into normalize_source.
    std::string text = source.text;
    std::filesystem::path path = source.path;
    const std::size_t base = g_live;
    g_peak = g_live;
    {
      // The scope destroys the parse result before the next reset, so its memory does not carry
      // over into the normalize figure.
      const auto parsed = tawn::engine::parse_python_source(source.text, options);
      (void)parsed;
    }
    const std::size_t parse_peak = g_peak - base;
    g_peak = g_live;
    {
      const auto prepared = tawn::engine::normalize_source(
          std::move(path), std::move(text), options, tawn::engine::NormalizeMode::Analysis);
      (void)prepared;
    }
    // The text itself was already allocated before the call; count the source as well.
    const double ratio = static_cast<double>(g_peak - base + source.text.size()) /
                         static_cast<double>(source.text.size());
    // The worst file is chosen by the full ratio, and its parse-alone ratio is recorded with it.
    // The printed parse figure therefore belongs to that file, not to the worst parse ratio
    // overall. For example, a 100 KiB file whose call peaked 300 KiB above base scores (300 + 100)
    // / 100 = 4.0, which is not counted as above 4 because the test is strict.
    if (ratio > worst_ratio) {
      worst_ratio = ratio;
      worst_parse_ratio = static_cast<double>(parse_peak + source.text.size()) /
                          static_cast<double>(source.text.size());
      worst_file = source.path.string();
    }
    ++measured;
    over_four += ratio > 4.0 ? 1 : 0;
    ratios.push_back(ratio);
    parse_ratios.push_back(static_cast<double>(parse_peak + source.text.size()) /
                           static_cast<double>(source.text.size()));
    // On a tie in size the earlier file in path order is kept.
    if (source.text.size() > largest_size) {
      largest_size = source.text.size();
      largest_ratio = ratio;
    }
  }

  // Megabytes here are decimal (10^6 bytes).
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%zu files, %.2f MB, %zu syntax errors\n", sources.size(), mb, failures);
  std::printf("parse:             %.3f s  %.1f MB/s\n", best_parse, mb / best_parse);
  std::printf("parse + normalize: %.3f s  %.1f MB/s\n", best_prepare, mb / best_prepare);
  std::printf(
      "peak heap / source size, largest file (%zu bytes): %.2fx\n", largest_size, largest_ratio);
  // The medians take the upper middle element, and the empty checks print 0.0 when no file reaches
  // 16 KiB.
  std::sort(ratios.begin(), ratios.end());
  std::sort(parse_ratios.begin(), parse_ratios.end());
  std::printf(
      "peak heap / source size over %zu files >= 16 KiB: median %.2fx (parse alone %.2fx), "
      "%zu above 4x\n",
      measured,
      ratios.empty() ? 0.0 : ratios[ratios.size() / 2],
      parse_ratios.empty() ? 0.0 : parse_ratios[parse_ratios.size() / 2],
      over_four);
  std::printf("peak heap / source size, worst file >= 16 KiB: %.2fx, parse alone %.2fx (%s)\n",
              worst_ratio,
              worst_parse_ratio,
              worst_file.c_str());
  return 0;
}
