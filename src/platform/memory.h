#pragma once

#include <cstddef>
#include <cstdint>

namespace tawn::platform {

// A scan allocates and frees lists of megabytes one after another, and the first touch of
// every fresh page costs a fault: freed memory is kept for the next list instead of going
// back to the system at once, and the heap grows in large steps. A run that expects to hold
// about `expected_bytes` grows the calling thread's heap by that much at once, backed by large
// pages where the system offers them (one fault per large page then); other threads' heaps keep
// small pages. The settings are the process's; where the allocator has none it does nothing.
void keep_freed_memory(std::uint64_t expected_bytes);

// Asks that the whole pages inside `bytes` bytes from `data` be backed by large pages, which
// a long list filled once takes far fewer faults to touch. A hint: nothing changes where the
// system does not offer it.
void prefer_large_pages(void* data, std::size_t bytes);

}  // namespace tawn::platform
