// Time of duplicate detection on one file of repeated lines, as generated tables hold them,
// against a file of lines that are all distinct. Detection is timed whole (suffix and LCP
// arrays included, as the run pays them); the arrays are also timed alone, so the line
// "after the arrays" is the candidate, subsumption and ordering work that repetition strains.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/corpus.h"
#include "engine/detect.h"
#include "engine/suffix_array.h"
#include "bench_support.h"

namespace {

using tawn::bench::seconds_since;

using tawn::engine::PreparedFile;

// One file of `count` lines, line i being `text_of(i)`, all in one segment.
template <class TextOf>
std::vector<PreparedFile> one_file(std::size_t count, TextOf text_of) {
  PreparedFile file;
  file.path = "/project/table.py";
  for (std::size_t i = 0; i < count; ++i) {
    tawn::engine::NormalizedLine line;
    line.start = static_cast<std::uint32_t>(file.normalized.size());
    file.normalized += text_of(i);
    line.end = static_cast<std::uint32_t>(file.normalized.size());
    file.normalized += '\n';
    line.physical_line = static_cast<std::uint32_t>(i);
    line.has_word = true;
    file.lines.push_back(line);
  }
  file.segments.push_back({0, static_cast<std::uint32_t>(count)});
  std::vector<PreparedFile> files;
  files.push_back(std::move(file));
  return files;
}

// Prints the arrays' time, the whole detection's time and their difference, each the best of
// `repeats` runs so that the difference is not noise.
void run_case(const std::string& name,
              std::vector<PreparedFile> files,
              std::uint32_t min_lines,
              int repeats) {
  auto corpus = tawn::engine::build_corpus(std::move(files));
  if (!corpus) {
    std::printf("%s: %s\n", name.c_str(), corpus.error().message.c_str());
    std::exit(1);
  }
  double arrays_s = 1e9;
  double detect_s = 1e9;
  std::size_t group_count = 0;
  for (int run = 0; run < repeats; ++run) {
    auto start = std::chrono::steady_clock::now();
    {
      auto sa = tawn::engine::build_suffix_array(corpus->tokens);
      auto lcp = tawn::engine::build_lcp_array(corpus->tokens, *sa);
      if (!lcp) {
        std::exit(1);
      }
    }
    arrays_s = std::min(arrays_s, seconds_since(start));
    start = std::chrono::steady_clock::now();
    auto groups = tawn::engine::detect_duplicates(*corpus, min_lines, true);
    detect_s = std::min(detect_s, seconds_since(start));
    if (!groups) {
      std::printf("%s: %s\n", name.c_str(), groups.error().message.c_str());
      std::exit(1);
    }
    group_count = groups->size();
  }
  std::printf("%-34s groups %6zu | arrays %.3f s, detect %.3f s, after the arrays %.3f s\n",
              name.c_str(),
              group_count,
              arrays_s,
              detect_s,
              detect_s - arrays_s);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Usage: bench_repetition [--once] [LINES...] (default 50000 200000; best of 5 runs)
  int arg = 1;
  const bool once = argc > arg && std::string(argv[arg]) == "--once";
  arg += once ? 1 : 0;
  const int repeats = once ? 1 : 5;
  std::vector<std::size_t> sizes;
  for (; arg < argc; ++arg) {
    sizes.push_back(std::strtoul(argv[arg], nullptr, 10));
  }
  if (sizes.empty()) {
    sizes = {50000, 200000};
  }
  const std::uint32_t min_lines = 4;
  for (const std::size_t n : sizes) {
    const std::string k = std::to_string(n / 1000) + "k";
    run_case("identical lines, " + k,
             one_file(n, [](std::size_t) { return std::string("row(1, 'a', 2.5)"); }),
             min_lines,
             repeats);
    run_case("two alternating lines, " + k,
             one_file(n,
                      [](std::size_t i) {
                        return std::string(i % 2 == 0 ? "row(1, 'a', 2.5)" : "row(2, 'b', 0.5)");
                      }),
             min_lines,
             repeats);
    run_case("distinct lines, " + k,
             one_file(n, [](std::size_t i) { return "row(" + std::to_string(i) + ", 'a', 2.5)"; }),
             min_lines,
             repeats);
  }
  return 0;
}
