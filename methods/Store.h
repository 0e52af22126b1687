#pragma once
// Method 0: the item's bytes are copied as they are, one 61440-byte block per
// step, so the driver can show progress between blocks.
#include <cstdint>

#include "coder/Coding.h"
#include "core/HeapBuffer.h"
#include "core/Streams.h"

class TTStoreEncoder : public TTEncoder {
public:
    TTStoreEncoder(TTInStream* input, uint32_t size, TTOutStream* output);
    void Code() override;

private:
    TTHeapBuffer block;
    uint32_t size;
    uint32_t copied = 0;
    TTOutStream* output;
    TTInStream* input;
};

class TTStoreDecoder : public TTDecoder {
public:
    // size is the number of unpacked bytes (equal to the packed size).
    TTStoreDecoder(TTOutStream* output, TTInStream* input, uint32_t size);
    void Code() override;

private:
    TTHeapBuffer block;
    uint32_t size;
    uint32_t copied = 0;
    TTOutStream* output;
    TTInStream* input;
};
