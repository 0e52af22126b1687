#include "methods/PlaneFilter.h"

namespace {

uint32_t ChunkLength(uint32_t consumed, uint32_t size) {
    return size - consumed >= kPlaneChunkSize ? kPlaneChunkSize : size - consumed;
}

void SetPlaneSizes(uint32_t (&planeSize)[3], uint32_t n) {
    for (uint32_t p = 0; p < 3; ++p) planeSize[p] = (n + 2 - p) / 3;
}

}  // namespace

TTPlaneInFilter::TTPlaneInFilter(TTInStream* in, uint32_t itemSize)
    : source(in), size(itemSize), chunk(kPlaneChunkSize) {
    FillChunk();
}

void TTPlaneInFilter::FillChunk() {
    uint32_t n = ChunkLength(consumed, size);
    SetPlaneSizes(planeSize, n);
    source->Read(chunk.Get(), n);
    consumed += n;
    plane = 0;
    position = 0;
}

uint32_t TTPlaneInFilter::Read(uint8_t* buffer, uint32_t n) {
    const uint8_t* data = chunk.Get();
    for (uint32_t i = 0; i < n; ++i) {
        // Move to the next plane (or chunk) only when another byte is wanted,
        // so a chunk is never read ahead of need.
        if (position >= planeSize[plane]) {
            if (++plane == 3) FillChunk();
            position = 0;
        }
        // Past the end of the item the plane sizes are 0 and this index stays
        // below 3, inside the chunk.
        buffer[i] = data[position * 3 + plane];
        ++position;
    }
    return n;
}

TTPlaneOutFilter::TTPlaneOutFilter(TTOutStream* out, uint32_t itemSize)
    : sink(out), size(itemSize), chunk(kPlaneChunkSize) {
    SetupChunk();
}

void TTPlaneOutFilter::SetupChunk() {
    chunkLength = ChunkLength(consumed, size);
    SetPlaneSizes(planeSize, chunkLength);
}

uint32_t TTPlaneOutFilter::Write(const uint8_t* data, uint32_t n) {
    uint8_t* out = chunk.Get();
    for (uint32_t i = 0; i < n; ++i) {
        // position * 3 + plane < chunkLength while the item lasts; once it is
        // complete the chunk length is 0 and surplus bytes land at offsets
        // 0 ... 2 and are never written out.
        out[position * 3 + plane] = data[i];
        if (++position < planeSize[plane]) continue;
        for (;;) {
            if (++plane == 3) {
                // The next chunk is set up before the write, so that after a
                // failing write the filter is still consistent for the bytes
                // a decoder hands over while the failure unwinds.
                const uint32_t length = chunkLength;
                consumed += length;
                plane = 0;
                position = 0;
                SetupChunk();
                sink->Write(out, length);
                break;
            }
            position = 0;
            // Empty planes are skipped at once, so a chunk goes out as soon as
            // its last byte has arrived.
            if (planeSize[plane] != 0) break;
        }
    }
    return n;
}
