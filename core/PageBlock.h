#pragma once
// One owned, zero-filled block for large tables, taken from the system in
// whole pages where it can be: a heap block that reuses freed memory is
// cleared byte by byte on every allocation (touching every page, even ones
// never used), where fresh pages come zeroed and are only backed once
// written. The block's data starts at a multiple of alignment (a power of
// two; pad bytes before it are never touched), and the system is asked to
// back it with large pages, a hint whose refusal changes only the speed.
// Allocation failure raises TTMemoryException.
#include <cstddef>
#include <cstdint>

class TTPageBlock {
public:
    TTPageBlock(size_t size, size_t alignment);
    ~TTPageBlock();
    TTPageBlock(const TTPageBlock&) = delete;
    TTPageBlock& operator=(const TTPageBlock&) = delete;
    uint8_t* Get() const { return data; }

private:
    void* base;     // what the system or the heap gave
    size_t length;  // its length
    uint8_t* data;  // base rounded up to the alignment
};
