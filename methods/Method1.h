#pragma once
// Method 1: every bit of the data, least significant first, is coded with one
// adaptive pair of weights and no context, so only an uneven share of 0 and 1
// bits is removed.
#include <cstdint>

#include "coder/ArithmeticCoder.h"
#include "coder/Coding.h"
#include "core/HeapBuffer.h"
#include "core/Streams.h"
#include "core/Unwinding.h"

// The whole model of method 1. A bit is coded with the weights before its
// update and total zeros + ones; when that total plus one reaches limit, both
// (already updated) weights are halved, rounding up. Totals stay below 2000.
struct BitCounts {
    explicit BitCounts(uint16_t halfLimit = 1000) : limit(static_cast<uint16_t>(2 * halfLimit)) {}

    inline void EncodeByte(ArithmeticEncoder& coder, uint32_t x) {
        for (int k = 0; k < 8; ++k, x >>= 1) {
            uint32_t bit = x & 1u;
            uint32_t split = zeros;
            uint32_t total = Adapt(bit);
            coder.EncodeBit(bit, split, total);
        }
    }

    inline uint8_t DecodeByte(ArithmeticDecoder& coder) {
        uint32_t result = 0;
        for (int k = 0; k < 8; ++k) {
            uint32_t split = zeros;
            uint32_t total = static_cast<uint32_t>(zeros) + ones;
            uint32_t bit = coder.DecodeBit(split, total);
            Adapt(bit);
            result = (result >> 1) | (bit << 7);
        }
        return static_cast<uint8_t>(result);
    }

    // Updates the weights for bit and returns the total it is coded with.
    inline uint32_t Adapt(uint32_t bit) {
        uint32_t total = static_cast<uint32_t>(zeros) + ones;
        if (bit)
            ++ones;
        else
            ++zeros;
        if (total + 1 >= limit) {
            zeros = static_cast<uint16_t>((zeros + 1) >> 1);
            ones = static_cast<uint16_t>((ones + 1) >> 1);
        }
        return total;
    }

    uint16_t zeros = 1;
    uint16_t ones = 1;
    uint16_t limit;
};

class TTMethod1Encoder : public TTEncoder {
public:
    // Reads the first block of input at once.
    TTMethod1Encoder(TTInStream* input, uint32_t size, TTOutStream* output);
    // The coder's destructor writes the closing bits.
    void Code() override;

private:
    void Fill();

    uint32_t consumed = 0;
    uint32_t size;
    TTHeapBuffer block;
    ArithmeticEncoder coder;
    BitCounts counts;
    TTInStream* input;
    uint32_t blockPos = 0;
};

// Every bit sequence decodes to some bytes, so damaged data is reported
// where it shows: input read far past the packed data (the arithmetic
// decoder), more bytes than the item holds (the sink under the decoder
// chain), both as TTDamagedDataException, or else a CRC that differs.
class TTMethod1Decoder : public TTDecoder {
public:
    // overrunLimit: see ArithmeticDecoder.
    TTMethod1Decoder(TTOutStream* output, TTInStream* input, uint32_t packedSize, uint32_t overrunLimit = 0);
    // Writes the bytes still held in the block unless Finish ran.
    ~TTMethod1Decoder() noexcept(false) override;
    void Code() override;
    void Finish() override;

private:
    TTHeapBuffer block;
    ArithmeticDecoder coder;
    BitCounts counts;
    TTOutStream* output;
    uint32_t blockPos = 0;
    TTUnwindGuard unwind;
};
