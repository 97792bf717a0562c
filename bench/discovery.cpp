// Discovery of a generated tree of 100,000 files (a git working tree with ignore files and
// exclude patterns), timed over several runs.
#include "config/discovery.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Opened in binary mode so the text is written byte for byte, with no newline translation.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// 50 top directories x 20 subdirectories x 100 files; one file in four is not Python.
fs::path generate_tree() {
  // mkdtemp replaces the trailing XXXXXX in place. The pattern must be a writable buffer ending in
  // those six characters, which the non-const string's data() provides.
  std::string pattern = (fs::temp_directory_path() / "tawn-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const fs::path root = pattern;
  // The .git/info directory makes the tree a git working tree, and exclude there is git's
  // per-repository ignore file.
  fs::create_directories(root / ".git" / "info");
  write_file(root / ".gitignore", "*.log\nbuild/\n/generated_*.py\n");
  write_file(root / ".git" / "info" / "exclude", "scratch_*.py\n");
  for (int top = 0; top < 50; ++top) {
    const fs::path dir = root / ("pkg" + std::to_string(top));
    for (int sub = 0; sub < 20; ++sub) {
      const fs::path leaf = dir / ("mod" + std::to_string(sub));
      fs::create_directories(leaf);
      if (sub == 0) {
        // Only mod0 of each package gets a nested ignore file, and it includes a negated pattern.
        write_file(leaf / ".gitignore", "!keep_*.py\nignored_*.py\n");
      }
      for (int file = 0; file < 100; ++file) {
        // file % 4 == 3 gives .txt: 25 files per directory. Of the rest, multiples of 10 give .pyi
        // (0, 10, ..., 90, all even, so never .txt), which is 10 files, and the other 65 are .py.
        // That makes 1,000 directories and 100,000 files in all.
        const char* suffix = file % 4 == 3 ? ".txt" : (file % 10 == 0 ? ".pyi" : ".py");
        write_file(leaf / ("file" + std::to_string(file) + suffix), "");
      }
    }
  }
  return root;
}

}  // namespace

int main() {
  const fs::path root = generate_tree();
  tawn::config::Settings settings;
  settings.exclude = {"pkg4*/mod1[0-9]/", "*_test.py"};
  std::vector<double> seconds;
  std::size_t count = 0;
  // Five runs over the same tree. After sorting, front() is the best and index 2 is the median,
  // and count is the last run's.
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto found = tawn::config::discover_python_files(
        {root}, settings, root, tawn::config::IgnoreFiles::Use, tawn::config::UserDirectories{});
    const auto stop = std::chrono::steady_clock::now();
    if (!found) {
      std::fprintf(stderr, "discovery failed: %s\n", found.error().message.c_str());
      return 1;
    }
    count = found->sources.size();
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("discovery of 100000 files: %zu Python files found, best %.3f s, median %.3f s\n",
              count,
              seconds.front(),
              seconds[seconds.size() / 2]);
  // The error_code overload keeps a failed cleanup from throwing, and the exit status stays 0.
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
