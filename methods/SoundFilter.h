#pragma once
// Sound filter of methods 3 and 6: 8-bit mono samples become differences
// between neighbouring samples (modulo 256), which the coders behind it find
// far more repetitive than the raw waveform. The first sample is taken
// against a previous sample of 0.
#include <cstdint>

#include "core/HeapBuffer.h"
#include "core/Streams.h"

// Compressing side: pulls samples from `source` and delivers differences.
class TTSoundInFilter : public TTInStream {
public:
    explicit TTSoundInFilter(TTInStream* in);
    uint32_t Read(uint8_t* buffer, uint32_t size) override;

private:
    TTInStream* source;  // not owned
    uint8_t previous = 0;
};

// Expanding side: accepts differences and writes the restored samples to
// `sink`, in blocks of up to kBlockSize bytes within each Write. Holds
// nothing between calls, so its destruction writes nothing.
class TTSoundOutFilter : public TTOutStream {
public:
    explicit TTSoundOutFilter(TTOutStream* out);
    uint32_t Write(const uint8_t* data, uint32_t size) override;

private:
    TTHeapBuffer block;
    uint8_t previous = 0;
    TTOutStream* sink;  // not owned
};
