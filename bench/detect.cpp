// Time and peak memory of corpus building, suffix and LCP arrays and duplicate detection on
// synthetic corpora. Each case runs in its own child process so that peaks do not mix.
#include "engine/detect.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/corpus.h"
#include "engine/suffix_array.h"
#include "bench_support.h"

namespace {

using tawn::bench::seconds_since;
using tawn::bench::rss_kib;

using tawn::engine::PreparedFile;

void add_line(PreparedFile& file, const std::string& text) {
  tawn::engine::NormalizedLine line;
  line.start = static_cast<std::uint32_t>(file.normalized.size());
  file.normalized += text;
  line.end = static_cast<std::uint32_t>(file.normalized.size());
  file.normalized += '\n';
  line.physical_line = static_cast<std::uint32_t>(file.lines.size());
  line.has_word = text != ")" && text != "]";
  file.lines.push_back(line);
}

void close_file(PreparedFile& file) {
  file.segments.push_back({0, static_cast<std::uint32_t>(file.lines.size())});
}

std::string path_of(std::size_t index) {
  return "/project/pkg" + std::to_string(index % 97) + "/mod" + std::to_string(index) + ".py";
}

// Files of 100 to 500 lines built from a pool of shared blocks (3 to 30 lines) and lines of
// their own, with a sprinkling of short lines common to all code.
std::vector<PreparedFile> realistic_corpus(std::size_t total_lines, std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::size_t pool_size = 20000;
  std::vector<std::vector<std::string>> pool(pool_size);
  for (std::size_t b = 0; b < pool_size; ++b) {
    const std::size_t length = 3 + random() % 28;
    for (std::size_t i = 0; i < length; ++i) {
      pool[b].push_back("blk" + std::to_string(b) + "_" + std::to_string(i) + " = compute(value, " +
                        std::to_string(i) + ")");
    }
  }
  const std::vector<std::string> common = {
      "return None", "pass", ")", "else:", "try:", "return result", "]", "self.x = x"};
  std::vector<PreparedFile> files;
  std::size_t lines = 0;
  while (lines < total_lines) {
    PreparedFile file;
    file.path = path_of(files.size());
    const std::size_t target = std::min<std::size_t>(100 + random() % 401, total_lines - lines);
    std::size_t own = 0;
    while (file.lines.size() < target) {
      if (random() % 2 == 0) {
        for (const std::string& text : pool[random() % pool_size]) {
          add_line(file, text);
        }
      } else {
        for (std::size_t k = 1 + random() % 10; k > 0; --k) {
          if (random() % 20 == 0) {
            add_line(file, common[random() % common.size()]);
          } else {
            add_line(
                file,
                "f" + std::to_string(files.size()) + "_" + std::to_string(own++) + " = call(arg)");
          }
        }
      }
    }
    close_file(file);
    lines += file.lines.size();
    files.push_back(std::move(file));
  }
  return files;
}

// The same 50-line block in file after file.
std::vector<PreparedFile> copied_files_corpus(std::size_t total_lines) {
  std::vector<PreparedFile> files;
  for (std::size_t lines = 0; lines < total_lines; lines += 50) {
    PreparedFile file;
    file.path = path_of(files.size());
    for (int i = 0; i < 50; ++i) {
      add_line(file, "stmt_" + std::to_string(i) + " = handler(request)");
    }
    close_file(file);
    files.push_back(std::move(file));
  }
  return files;
}

// One file holding the same 10-line block over and over. Its LCP intervals nest, one per
// repeat count, so the candidate work grows with the square of the repeats: kept small.
std::vector<PreparedFile> periodic_file_corpus(std::size_t total_lines) {
  PreparedFile file;
  file.path = path_of(0);
  for (std::size_t i = 0; i < total_lines; ++i) {
    add_line(file, "stmt_" + std::to_string(i % 10) + " = handler(request)");
  }
  close_file(file);
  std::vector<PreparedFile> files;
  files.push_back(std::move(file));
  return files;
}

// `groups` blocks x, b, c, y, b, c, z of their own, each in two files with different lines
// between blocks: every block is one group, and its inner b, c run (four occurrences, all
// inside the block's occurrences) reaches the subsumption pass and is dropped there.
std::vector<PreparedFile> subsumption_corpus(std::size_t groups) {
  std::vector<PreparedFile> files;
  const std::size_t per_file = 100;
  for (std::size_t first = 0; first < groups; first += per_file) {
    for (int copy = 0; copy < 2; ++copy) {
      PreparedFile file;
      file.path = path_of(files.size());
      for (std::size_t g = first; g < std::min(groups, first + per_file); ++g) {
        const std::string id = std::to_string(g);
        for (const char* part : {"x", "b", "c", "y", "b", "c", "z"}) {
          add_line(file, std::string(part) + id + " = part(" + id + ")");
        }
        add_line(file, "gap" + std::to_string(files.size()) + "_" + id + " = 0");
      }
      close_file(file);
      files.push_back(std::move(file));
    }
  }
  return files;
}

void run_case(const char* name, std::vector<PreparedFile> files, std::uint32_t min_lines) {
  std::size_t lines = 0;
  for (const PreparedFile& file : files) {
    lines += file.lines.size();
  }
  // Give the generator's freed heap back first, or the pipeline would reuse it unseen.
  malloc_trim(0);
  // Start the peak afresh from what the input files take ("5" resets the high-water mark).
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long input_kib = rss_kib("VmRSS:");

  auto start = std::chrono::steady_clock::now();
  auto corpus = tawn::engine::build_corpus(std::move(files));
  const double corpus_s = seconds_since(start);
  if (!corpus) {
    std::printf("%s: %s\n", name, corpus.error().message.c_str());
    std::exit(1);
  }
  start = std::chrono::steady_clock::now();
  double sa_s = 0;
  double lcp_s = 0;
  {
    auto sa = tawn::engine::build_suffix_array(corpus->tokens);
    sa_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    auto lcp = tawn::engine::build_lcp_array(corpus->tokens, *sa);
    lcp_s = seconds_since(start);
  }
  start = std::chrono::steady_clock::now();
  auto groups = tawn::engine::detect_duplicates(*corpus, min_lines, true);
  const double detect_s = seconds_since(start);
  if (!groups) {
    std::printf("%s: %s\n", name, groups.error().message.c_str());
    std::exit(1);
  }
  // getrusage's ru_maxrss would still hold the generator's own peak: the reset high-water
  // mark of this process serves instead (ru_maxrss is printed for reference).
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long peak_kib = rss_kib("VmHWM:");
  const double per_line = static_cast<double>(peak_kib - input_kib) * 1024.0 / lines;
  std::printf(
      "%-34s lines %8zu tokens %8zu groups %7zu | corpus %.3f s, sa %.3f s, lcp %.3f s, "
      "detect (sa+lcp+groups) %.3f s, total %.3f s | peak %.1f B/line above input, "
      "%.1f B/line with input (ru_maxrss %ld KiB)\n",
      name,
      lines,
      corpus->tokens.size(),
      groups->size(),
      corpus_s,
      sa_s,
      lcp_s,
      detect_s,
      corpus_s + detect_s,
      per_line,
      static_cast<double>(peak_kib) * 1024.0 / lines,
      usage.ru_maxrss);
  std::fflush(stdout);
}

// Runs the case when its name holds `filter`.
template <class Make>
void in_child(const std::string& filter, const char* name, Make make, std::uint32_t min_lines) {
  if (std::string(name).find(filter) == std::string::npos) {
    return;
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    run_case(name, make(), min_lines);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Usage: bench_detect [--quick] [NAME-FILTER]
  int arg = 1;
  const bool quick = argc > arg && std::string(argv[arg]) == "--quick";
  arg += quick ? 1 : 0;
  const std::string filter = argc > arg ? argv[arg] : "";
  const std::vector<std::size_t> sizes = quick
                                             ? std::vector<std::size_t>{100000}
                                             : std::vector<std::size_t>{1000000, 2000000, 5000000};
  for (const std::size_t n : sizes) {
    const std::string name = "shared blocks, " + std::to_string(n / 1000) + "k lines";
    in_child(
        filter, name.c_str(), [n] { return realistic_corpus(n, 7); }, 6);
  }
  for (const std::size_t n : sizes) {
    const std::string name = "one block in every file, " + std::to_string(n / 1000) + "k";
    in_child(
        filter, name.c_str(), [n] { return copied_files_corpus(n); }, 6);
  }
  for (const std::size_t n : {5000, 10000, 20000}) {
    const std::string name = "one block repeated in one file, " + std::to_string(n / 1000) + "k";
    in_child(
        filter, name.c_str(), [n] { return periodic_file_corpus(n); }, 6);
  }
  in_child(
      filter, "100000 groups, 100000 subsumed", [] { return subsumption_corpus(100000); }, 2);
  return 0;
}
