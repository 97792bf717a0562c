#include "platform/memory.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tawn::platform {
namespace {

// What a thread's heap keeps is glibc's allocator's rule; AddressSanitizer brings its own.
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The bytes of the process's memory that are advised for large pages.
std::uint64_t large_page_bytes() {
  std::ifstream maps("/proc/self/smaps");
  std::uint64_t total = 0;
  std::uint64_t size = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if ((line + " ").find(" hg ") != std::string::npos) {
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

// The first thread's heap keeps far more than another thread's, whose arena returns every
// 64 MiB heap that falls free: each grows advised as far as it keeps the memory, and what a
// thread was given is still there after it ends (its arena outlives it).
TEST(Memory, HeapGrowsWithLargePagesAsFarAsTheCallingThreadKeepsIt) {
  if (!large_pages_on_request()) {
    GTEST_SKIP() << "the system hands out no large pages";
  }
  keep_freed_memory();
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kBytes = 256 * kMiB;
  // Only whole large pages inside each block are advised.
  std::uint64_t before = large_page_bytes();
  grow_heap_with_large_pages(kBytes);
  EXPECT_GE(large_page_bytes(), before + kBytes / 2) << "first thread";
  before = large_page_bytes();
  std::thread([] { grow_heap_with_large_pages(kBytes); }).join();
  const std::uint64_t kept = large_page_bytes() - before;
  EXPECT_GE(kept, 32 * kMiB) << "other thread";
  EXPECT_LE(kept, 64 * kMiB) << "other thread";
  before = large_page_bytes();
  grow_heap_with_large_pages(std::uint64_t{1} << 20);
  EXPECT_EQ(large_page_bytes(), before) << "too small to pay";
}
#endif

}  // namespace
}  // namespace tawn::platform
