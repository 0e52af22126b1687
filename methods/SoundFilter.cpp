/*
 * Turns samples into wrapping differences in place and sums them back through a block, carrying
 * the last raw sample between calls so that call sizes don't affect the result.
 */
#include "methods/SoundFilter.h"

TTSoundInFilter::TTSoundInFilter(TTInStream* in) : source(in) {}

uint32_t TTSoundInFilter::Read(uint8_t* buffer, uint32_t size) {
    source->Read(buffer, size);
    uint8_t prev = previous;
    for (uint32_t i = 0; i < size; ++i) {
        // Kept because the next line overwrites the raw sample, which the next difference needs.
        uint8_t x = buffer[i];
        buffer[i] = static_cast<uint8_t>(x - prev);
        prev = x;
    }
    previous = prev;
    return size;
}

TTSoundOutFilter::TTSoundOutFilter(TTOutStream* out) : block(kBlockSize), sink(out) {}

uint32_t TTSoundOutFilter::Write(const uint8_t* data, uint32_t size) {
    uint8_t* out = block.Get();
    uint8_t prev = previous;
    uint32_t done = 0;
    while (done < size) {
        uint32_t n = size - done < kBlockSize ? size - done : kBlockSize;
        for (uint32_t i = 0; i < n; ++i) {
            // Wraps modulo 256, undoing the encoder: 250 then 5 was stored as 11, and 250 + 11
            // gives 5.
            prev = static_cast<uint8_t>(data[done + i] + prev);
            out[i] = prev;
        }
        // Stored before the write, so it already covers this block if the sink throws.
        previous = prev;
        sink->Write(out, n);
        done += n;
    }
    return size;
}
