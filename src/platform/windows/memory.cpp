#include "platform/memory.h"

namespace tawn::platform {

// The C runtime's heap has no such settings, and large pages need a privilege that a
// console program does not hold: these hints do nothing here.
void keep_freed_memory(std::uint64_t expected_bytes) {
  (void)expected_bytes;
}

void prefer_large_pages(void* data, std::size_t bytes) {
  (void)data;
  (void)bytes;
}

}  // namespace tawn::platform
