#pragma once
// One owned heap block, zero-filled so that readers past the filled part
// see deterministic bytes. Allocation failure raises TTMemoryException.
#include <cstddef>
#include <cstdint>

class TTHeapBuffer {
public:
    explicit TTHeapBuffer(size_t size);
    ~TTHeapBuffer();
    TTHeapBuffer(const TTHeapBuffer&) = delete;
    TTHeapBuffer& operator=(const TTHeapBuffer&) = delete;
    uint8_t* Get() const { return data; }
private:
    uint8_t* data;
};
