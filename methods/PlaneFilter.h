#pragma once
// Plane splitter of method 4. The item is cut into chunks of kPlaneChunkSize
// bytes (the last one shorter); within each chunk the bytes at offsets
// 0, 3, 6, ... come first, then 1, 4, 7, ..., then 2, 5, 8, ..., so that each
// colour component of a 24-bit bitmap forms one run. Plane p of a chunk of n
// bytes holds (n - p + 2) / 3 bytes.
//
// Both sides must be told the item's total size, since the last chunk's
// planes depend on it; each sees exactly that many bytes.
#include <cstdint>

#include "core/HeapBuffer.h"
#include "core/Streams.h"

constexpr uint32_t kPlaneChunkSize = 900000;

// Compressing side: reads whole chunks from `source` (the first one at
// construction) and delivers them plane by plane.
class TTPlaneInFilter : public TTInStream {
public:
    TTPlaneInFilter(TTInStream* in, uint32_t itemSize);
    uint32_t Read(uint8_t* buffer, uint32_t n) override;

private:
    void FillChunk();

    TTInStream* source;  // not owned
    uint32_t size;       // total bytes of the item
    TTHeapBuffer chunk;
    uint32_t planeSize[3] = {0, 0, 0};
    uint32_t consumed = 0;  // bytes read from the source so far
    uint32_t plane = 0;     // 0 ... 2, the plane being delivered
    uint32_t position = 0;  // index within the plane
};

// Expanding side: gathers planes into a chunk and writes the interleaved
// chunk to `sink` as soon as its last byte arrives, so its destruction
// writes nothing. Bytes beyond the item's size are ignored.
class TTPlaneOutFilter : public TTOutStream {
public:
    TTPlaneOutFilter(TTOutStream* out, uint32_t itemSize);
    uint32_t Write(const uint8_t* data, uint32_t n) override;

private:
    void SetupChunk();

    TTOutStream* sink;  // not owned
    uint32_t size;
    TTHeapBuffer chunk;
    uint32_t planeSize[3] = {0, 0, 0};
    uint32_t consumed = 0;  // bytes written to the sink so far
    uint32_t plane = 0;
    uint32_t position = 0;
    uint32_t chunkLength = 0;
};
