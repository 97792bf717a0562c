#include "platform/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tawn::platform {

void keep_freed_memory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 32 << 20);
#endif
}

namespace {

#if defined(__GLIBC__) && defined(__linux__)
// Whether the system's large-page mode is "madvise": large pages for memory that asks only.
bool large_pages_on_request() {
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  std::array<char, 128> text{};
  const ssize_t size = ::read(fd, text.data(), text.size());
  ::close(fd);
  return size > 0 &&
         std::string_view(text.data(), static_cast<std::size_t>(size)).find("[madvise]") !=
             std::string_view::npos;
}
#endif

}  // namespace

void restart_with_large_page_heap(char** argv) {
#if defined(__GLIBC__) && defined(__linux__)
  constexpr const char* kSettings = "GLIBC_TUNABLES";
  if (std::getenv(kSettings) != nullptr || !large_pages_on_request()) {
    return;
  }
  if (::setenv(kSettings, "glibc.malloc.hugetlb=1", 0) != 0) {
    return;
  }
  ::execv("/proc/self/exe", argv);
  ::unsetenv(kSettings);  // not started again: go on as this process
#else
  (void)argv;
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
