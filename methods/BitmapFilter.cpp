/*
 * Replaces bytes by residuals on reading and restores them on writing; both sides record the
 * original byte, so their predictions agree across calls.
 */
#include "methods/BitmapFilter.h"

TTBitmapInFilter::TTBitmapInFilter(TTInStream* in) : source(in) {}

uint32_t TTBitmapInFilter::Read(uint8_t* buffer, uint32_t size) {
    source->Read(buffer, size);
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t x = buffer[i];
        buffer[i] = static_cast<uint8_t>(x - predictor.Predict());
        predictor.Record(x);
    }
    return size;
}

TTBitmapOutFilter::TTBitmapOutFilter(TTOutStream* out) : block(kBlockSize), sink(out) {}

uint32_t TTBitmapOutFilter::Write(const uint8_t* data, uint32_t size) {
    uint8_t* out = block.Get();
    uint32_t done = 0;
    while (done < size) {
        uint32_t n = size - done < kBlockSize ? size - done : kBlockSize;
        for (uint32_t i = 0; i < n; ++i) {
            // Modulo 256, this undoes the subtraction: byte 4 with prediction 250 gives residual
            // 10, and 10 + 250 wraps to 4.
            uint8_t x = static_cast<uint8_t>(data[done + i] + predictor.Predict());
            predictor.Record(x);
            out[i] = x;
        }
        sink->Write(out, n);
        done += n;
    }
    return size;
}
