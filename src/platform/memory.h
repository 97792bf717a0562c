#pragma once

#include <cstddef>

namespace tawn::platform {

// A scan allocates and frees lists of megabytes one after another, and the first touch of
// every fresh page costs a fault: freed memory is kept for the next list instead of going
// back to the system at once, and the heap grows in large steps. The setting is the
// process's, and the same on every call; where the allocator has no such setting it does
// nothing.
void keep_freed_memory();

// Asks that the whole pages inside `bytes` bytes from `data` be backed by large pages, which
// a long list filled once takes far fewer faults to touch. A hint: nothing changes where the
// system does not offer it.
void prefer_large_pages(void* data, std::size_t bytes);

// Where the system backs memory by large pages only when asked, the allocator asks only if a
// setting says so, and reads that setting once, as the process starts: so the program starts
// itself again with the setting made (its heap then takes far fewer page faults). Call it
// first thing in `main`, with `main`'s own `argv`. It returns, changing nothing, when the
// setting is made already or the user gave settings of their own, when large pages are not
// handed out on request, or when starting again fails. Any GLIBC_TUNABLES value, even an
// empty one, keeps the first process, as a profiler that follows one process needs.
void restart_with_large_page_heap(char** argv);

}  // namespace tawn::platform
