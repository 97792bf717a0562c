#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace tawn::platform {

namespace {

#if defined(__GLIBC__)
constexpr std::size_t kMmapThreshold = std::size_t{32} << 20;
constexpr std::size_t kTopPad = std::size_t{32} << 20;
// Below this a thread touches too few pages for large ones to pay; above it the address space
// taken at once stops growing.
constexpr std::uint64_t kLeastLargePageHeap = std::uint64_t{8} << 20;
constexpr std::uint64_t kMostLargePageHeap = std::uint64_t{1} << 30;
// Past the most a heap is grown by, so that freeing the grown stretch gives nothing back.
constexpr std::size_t kTrimThreshold = (std::size_t{256} << 20) + kMostLargePageHeap;
// Blocks below the mmap threshold come from the calling thread's own heap.
constexpr std::size_t kBlock = kMmapThreshold - (std::size_t{1} << 20);
// Any thread but the first allocates from an arena of 64 MiB heaps, and glibc unmaps each one
// that falls wholly free: only the last grown heap stays, which two blocks fill. Growing
// further would map and advise memory that is gone again at once.
constexpr std::uint64_t kMostOtherThreadHeap = 2 * kBlock;

std::uint64_t most_heap_growth() {
  return ::gettid() == ::getpid() ? kMostLargePageHeap : kMostOtherThreadHeap;
}
#endif

}  // namespace

void keep_freed_memory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
  mallopt(M_TOP_PAD, static_cast<int>(kTopPad));
#endif
}

void grow_heap_with_large_pages(std::uint64_t bytes) {
#if defined(__GLIBC__)
  if (bytes < kLeastLargePageHeap) {
    return;
  }
  // Freed, the blocks stay in the thread's heap (below the trim threshold) as the free memory
  // its next allocations take, advised.
  constexpr std::size_t kMostBlocks = kMostLargePageHeap / kBlock + 1;
  std::array<void*, kMostBlocks> blocks{};
  std::size_t count = 0;
  for (auto left = static_cast<std::size_t>(std::min(bytes, most_heap_growth()));
       left > 0 && count < kMostBlocks;
       ++count) {
    const std::size_t size = std::min(left, kBlock);
    blocks[count] = std::malloc(size);
    if (blocks[count] == nullptr) {
      break;
    }
    prefer_large_pages(blocks[count], size);
    left -= size;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::free(blocks[i]);
  }
#else
  (void)bytes;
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
