#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tawn::platform {

namespace {

#if defined(__GLIBC__)
constexpr std::size_t kMmapThreshold = std::size_t{32} << 20;
constexpr std::size_t kTrimThreshold = std::size_t{256} << 20;
constexpr std::size_t kTopPad = std::size_t{32} << 20;
// Below this a run touches too few pages for large ones to pay; above it the address space
// taken at once stops growing.
constexpr std::uint64_t kLeastLargePageHeap = std::uint64_t{8} << 20;
constexpr std::uint64_t kMostLargePageHeap = std::uint64_t{1} << 30;

// glibc's main heap grows at its end, by a request that no free block serves plus M_TOP_PAD,
// and gives back memory at its end only past the trim threshold: so the heap is grown once by
// `bytes` and that stretch advised. Threads other than the first allocate from heaps of their
// own elsewhere, where the end of the data segment does not move.
void grow_heap_with_large_pages(std::size_t bytes) {
#if __GLIBC_PREREQ(2, 33)
  const std::size_t request = mallinfo2().fordblks + (std::size_t{1} << 20);
  if (request >= kMmapThreshold) {
    return;
  }
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold + bytes));
  auto* const begin = static_cast<char*>(::sbrk(0));
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
  void* volatile block = std::malloc(request);  // volatile: the pair must not be optimized out
  mallopt(M_TOP_PAD, static_cast<int>(kTopPad));
  auto* const end = static_cast<char*>(::sbrk(0));
  std::free(block);
  if (begin != reinterpret_cast<char*>(-1) && end > begin) {
    prefer_large_pages(begin, static_cast<std::size_t>(end - begin));
  }
#else
  (void)bytes;
#endif
}
#endif

}  // namespace

void keep_freed_memory(std::uint64_t expected_bytes) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
  mallopt(M_TOP_PAD, static_cast<int>(kTopPad));
  if (expected_bytes >= kLeastLargePageHeap) {
    grow_heap_with_large_pages(
        static_cast<std::size_t>(std::min(expected_bytes, kMostLargePageHeap)));
  }
#else
  (void)expected_bytes;
#endif
}

void prefer_large_pages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  // Large pages are 2 MiB on the systems where this pays; smaller lists gain nothing.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last > first) {
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace tawn::platform
