/*
 * Reports the size of physical memory and asks the kernel to back large buffers with huge pages.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "platform/Platform.h"

uint64_t GetPhysicalMemorySize() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void AdviseHugePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t Page = 4096;
    // Rounds inwards to whole pages: data 0x1010 with 0x3000 bytes gives 0x2000 to 0x4000; a range
    // without a whole page is skipped.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + Page - 1) & ~(Page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(Page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
