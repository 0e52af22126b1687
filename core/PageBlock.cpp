#include "core/PageBlock.h"

#include <cstdlib>

#include "core/Exceptions.h"
#include "platform/Platform.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_PAGE_BLOCK_ON_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QEL_PAGE_BLOCK_ON_HEAP 1
#endif
// Pages straight from the system on Linux. The sanitizer builds keep heap
// blocks, whose bounds the address sanitizer checks.
#if defined(__linux__) && !defined(QEL_PAGE_BLOCK_ON_HEAP)
#define QEL_PAGE_BLOCK_MAPPED 1
#include <sys/mman.h>
#endif

namespace {

uint8_t* AlignUp(void* p, size_t alignment) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    return static_cast<uint8_t*>(p) + (((address + alignment - 1) & ~uintptr_t{alignment - 1}) - address);
}

}  // namespace

TTPageBlock::TTPageBlock(size_t size, size_t alignment) : base(nullptr), length(size + alignment - 1), data(nullptr) {
    if (length < size) throw TTMemoryException();
#if defined(QEL_PAGE_BLOCK_MAPPED)
    base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        base = nullptr;
        throw TTMemoryException();
    }
    data = AlignUp(base, alignment);
    // Before anything is written, so that the first faults already find the
    // hint.
    AdviseHugePages(data, size);
#else
    base = std::calloc(length ? length : 1, 1);
    if (!base) throw TTMemoryException();
    data = AlignUp(base, alignment);
#endif
}

TTPageBlock::~TTPageBlock() {
#if defined(QEL_PAGE_BLOCK_MAPPED)
    (void)munmap(base, length);
#else
    std::free(base);
#endif
}
