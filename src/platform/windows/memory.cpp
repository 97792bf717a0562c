#include "platform/memory.h"

namespace tawn::platform {

// The C runtime's heap has no such settings, and large pages need a privilege that a
// console program does not hold: these hints do nothing here.
void keep_freed_memory() {}

void grow_heap_with_large_pages(std::uint64_t bytes) {
  (void)bytes;
}

void prefer_large_pages(void* data, std::size_t bytes) {
  (void)data;
  (void)bytes;
}

}  // namespace tawn::platform
