#pragma once

#include <cstddef>
#include <cstdint>

namespace tawn::platform {

// A scan allocates and frees lists of megabytes one after another, and the first touch of
// every fresh page costs a fault: freed memory is kept for the next list instead of going
// back to the system at once, and the heap grows in large steps. The setting is the
// process's, and the same on every call; where the allocator has no such setting it does
// nothing.
void keep_freed_memory();

// Grows the calling thread's heap by about `bytes` at once, backed by large pages where the
// system offers them on request, for a thread about to fill that much: it then takes one
// fault per large page instead of one per page. The growth stops at what the thread's heap
// keeps once freed: 1 GiB on the process's first thread, about 62 MiB on any other (glibc
// gives it an arena of 64 MiB heaps and returns each one that falls wholly free). Call it
// after `keep_freed_memory`, which keeps that memory in the heap. Where large pages are not
// offered the heap only grows; where the allocator is not glibc nothing happens.
void grow_heap_with_large_pages(std::uint64_t bytes);

// Asks that the whole pages inside `bytes` bytes from `data` be backed by large pages, which
// a long list filled once takes far fewer faults to touch. A hint: nothing changes where the
// system does not offer it.
void prefer_large_pages(void* data, std::size_t bytes);

}  // namespace tawn::platform
