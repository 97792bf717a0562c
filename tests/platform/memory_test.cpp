#include "platform/memory.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tawn::platform {
namespace {

#if defined(__linux__) && defined(__GLIBC__)
// The bytes of the data segment (the main heap) that are advised for large pages.
std::uint64_t large_page_heap_bytes() {
  std::ifstream maps("/proc/self/smaps");
  std::uint64_t total = 0;
  std::uint64_t size = 0;
  bool heap = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if (heap && (line + " ").find(" hg ") != std::string::npos) {
        total += size;
      }
    } else if (const std::string first = line.substr(0, line.find(' '));
               first.find('-') != std::string::npos) {  // "begin-end perms offset ... [name]"
      std::istringstream range(first);
      std::uint64_t begin = 0;
      std::uint64_t end = 0;
      char dash = 0;
      range >> std::hex >> begin >> dash >> end;
      size = end - begin;
      heap = line.size() >= 6 && line.compare(line.size() - 6, 6, "[heap]") == 0;
    }
  }
  return total;
}

bool large_pages_on_request() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(mode, text);
  return text.find("[madvise]") != std::string::npos || text.find("[always]") != std::string::npos;
}

// A large run's heap grows once, advised for large pages, before the run fills it.
TEST(Memory, ExpectedHeapIsGrownAtOnceWithLargePages) {
  if (!large_pages_on_request()) {
    GTEST_SKIP() << "the system hands out no large pages";
  }
  constexpr std::uint64_t kExpected = std::uint64_t{64} << 20;
  const std::uint64_t before = large_page_heap_bytes();
  keep_freed_memory(kExpected);
  // Only whole large pages are advised: up to one is lost at each end.
  EXPECT_GE(large_page_heap_bytes(), before + kExpected - (std::uint64_t{4} << 20));
}
#endif

}  // namespace
}  // namespace tawn::platform
