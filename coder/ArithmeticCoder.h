#pragma once
// The shared arithmetic coder: a multiplicative range coder with 15-bit
// registers (low, high, pending follow bits; scaling by halves and by the
// middle half). Models describe a symbol as [cumLow, cumHigh) out of total
// (1 <= total <= 8192); the coder narrows its range and moves settled bits
// to and from a 61440-byte block, packed least significant bit first.
//
// The registers live in one process-wide record, so at most one encoder or
// decoder is alive at a time and the coding operations are static: models
// and the LZ engine call them without an object in hand.
//
// Invariant after every operation: low < Half <= high, and not both
// low >= FirstQuarter and high < ThirdQuarter. So high - low + 1 >= 8194 and
// every symbol of count >= 1 out of a total <= 8192 keeps a non-empty
// interval. In the decoder low <= value <= high holds as well, whatever bits
// arrive, as long as each Decode names the interval that contains the value
// GetCumFreq returned; so GetCumFreq(total) is always below total.
#include <cassert>
#include <cstdint>

#include "core/HeapBuffer.h"
#include "core/Streams.h"

// The state of the live encoder or decoder.
struct ArithmeticCoderRecord {
    uint32_t pos = 0;                 // next byte to write or read in buffer; 0..61440
    uint8_t* buffer = nullptr;        // the live coder's 61440-byte block
    TTOutStream* outStream = nullptr; // encoder: where full blocks go (not owned)
    uint16_t bitBuffer = 0;           // byte being assembled or taken apart, with a sentinel
    uint16_t high = 0;
    uint16_t low = 0;
    TTInStream* inStream = nullptr;   // decoder: where blocks come from (not owned)
    uint32_t pending = 0;             // encoder: follow bits owed
    uint32_t consumed = 0;            // decoder: bytes fetched from inStream so far
    uint32_t packedSize = 0;          // decoder: bytes that belong to the coded stream
    uint16_t value = 0;               // decoder: the 15 code bits under the window
};

inline ArithmeticCoderRecord arithmeticCoder;

namespace coderconst {
constexpr uint16_t Top = 0x7FFF;
constexpr uint16_t Half = 0x4000;
constexpr uint16_t FirstQuarter = 0x2000;
constexpr uint16_t ThirdQuarter = 0x6000;
constexpr uint32_t MaxTotal = 0x2000;
constexpr uint32_t DirectBitChunk = 10;
}  // namespace coderconst

namespace coderdetail {

// floor(x / d) for x <= 2^26 and 1 <= d <= 2048 by one multiplication:
// (x * m) >> 37 with m = ceil(2^37 / d). The excess x * (m - 2^37 / d) / 2^37
// is below 2^-11 <= 1/d, too little to carry x / d past the next integer, so
// the quotient is exact. Every product range * cum with total <= 2048 is in
// that domain; larger totals divide.
struct Reciprocals {
    static constexpr uint32_t kMaxDivisor = 2048;
    static constexpr uint32_t kShift = 37;
    uint64_t m[kMaxDivisor + 1];
    constexpr Reciprocals() : m() {
        for (uint64_t d = 1; d <= kMaxDivisor; ++d) m[d] = ((uint64_t{1} << kShift) + d - 1) / d;
    }
};
inline constexpr Reciprocals reciprocals;

inline uint32_t Divide(uint32_t x, uint32_t d) {
    if (d <= Reciprocals::kMaxDivisor) return static_cast<uint32_t>((x * reciprocals.m[d]) >> Reciprocals::kShift);
    return x / d;
}

}  // namespace coderdetail

class ArithmeticEncoder {
public:
    // Allocates the block (TTMemoryException on failure) and resets the
    // shared record for a new stream written to output.
    explicit ArithmeticEncoder(TTOutStream* output);
    // Runs Finish unless it has run already. While an exception unwinds, a
    // failure of the closing write is swallowed instead of terminating.
    ~ArithmeticEncoder() noexcept(false);
    ArithmeticEncoder(const ArithmeticEncoder&) = delete;
    ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

    // Writes the closing bits, the last partial byte and the used part of the
    // block (one Write, issued even when it is empty). Runs once.
    void Finish();

    // Codes [cumLow, cumHigh) out of total; cumLow < cumHigh <= total <= 8192.
    static inline void Encode(uint32_t cumLow, uint32_t cumHigh, uint32_t total);
    // Same bytes as Encode(0, split, total) for bit 0 and
    // Encode(split, total, total) for bit 1, with one division instead of two.
    static inline void EncodeBit(uint32_t bit, uint32_t split, uint32_t total);
    // EncodeBit for total = 1 << shift: no division at all.
    static inline void EncodeBitShift(uint32_t bit, uint32_t split, uint32_t shift);
    // Codes the low numBits (0..16) bits of value uniformly, 10 bits at a
    // time, lowest chunk first.
    static inline void EncodeDirectBits(uint32_t value, uint32_t numBits);

private:
    // Takes the narrowed range and scales it back up, emitting settled bits.
    // Works on locals so the registers stay in machine registers.
    static inline void Renormalise(uint32_t low, uint32_t high);
    static inline uint32_t ShiftIn(uint32_t bitBuffer, uint32_t bit);
    static inline void OutputBit(uint32_t bit);
    static inline void BitPlusFollow(uint32_t bit);
    static inline void PutCodeByte(uint8_t x);
    static void FlushBuffer(uint32_t count);

    TTHeapBuffer block;
    bool finished = false;
    int unwindBase;
};

class ArithmeticDecoder {
public:
    // Allocates the block, resets the shared record, fetches the first block
    // of input (never more than packedSize bytes in all) and reads the first
    // 15 code bits. Bytes past the fetched data read as zero.
    ArithmeticDecoder(TTInStream* input, uint32_t packedSize);
    ~ArithmeticDecoder();
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // The cumulative count inside the next symbol's interval, 0..total-1.
    static inline uint32_t GetCumFreq(uint32_t total);
    // Removes the symbol [cumLow, cumHigh) out of total found through GetCumFreq.
    static inline void Decode(uint32_t cumLow, uint32_t cumHigh, uint32_t total);
    // Mirror of EncodeBit: decides and removes a bit whose 0 owns
    // [0, split) and whose 1 owns [split, total). The decision compares
    // products, which is exactly GetCumFreq(total) < split without dividing.
    static inline uint32_t DecodeBit(uint32_t split, uint32_t total);
    // DecodeBit for total = 1 << shift: no division at all.
    static inline uint32_t DecodeBitShift(uint32_t split, uint32_t shift);
    // Mirror of EncodeDirectBits.
    static inline uint32_t DecodeDirectBits(uint32_t numBits);

private:
    static inline uint32_t NextBit();
    static inline uint32_t TakeBit(uint32_t& bitBuffer);
    static inline uint8_t GetCodeByte();
    static inline void Renormalise(uint32_t low, uint32_t high);
    static void FillBuffer();

    TTHeapBuffer block;
};

// ---------------------------------------------------------------------------
// Encoding side.

inline void ArithmeticEncoder::PutCodeByte(uint8_t x) {
    ArithmeticCoderRecord& r = arithmeticCoder;
    r.buffer[r.pos] = x;
    if (++r.pos == kBlockSize) FlushBuffer(kBlockSize);
}

// The 0xFF sentinel in the low byte is shifted out after exactly eight bits;
// the high byte then holds them, first bit in bit 0, and goes to the block.
inline uint32_t ArithmeticEncoder::ShiftIn(uint32_t bitBuffer, uint32_t bit) {
    bitBuffer = (bitBuffer >> 1) | (bit << 15);
    if ((bitBuffer & 0xFF) == 0) {
        PutCodeByte(static_cast<uint8_t>(bitBuffer >> 8));
        bitBuffer = 0x00FF;
    }
    return bitBuffer;
}

inline void ArithmeticEncoder::OutputBit(uint32_t bit) {
    ArithmeticCoderRecord& r = arithmeticCoder;
    r.bitBuffer = static_cast<uint16_t>(ShiftIn(r.bitBuffer, bit));
}

inline void ArithmeticEncoder::BitPlusFollow(uint32_t bit) {
    ArithmeticCoderRecord& r = arithmeticCoder;
    OutputBit(bit);
    for (uint32_t n = r.pending; n > 0; --n) OutputBit(bit ^ 1u);
    r.pending = 0;
}

inline void ArithmeticEncoder::Renormalise(uint32_t low, uint32_t high) {
    using namespace coderconst;
    ArithmeticCoderRecord& r = arithmeticCoder;
    // Registers stay below 0x8000 here (low <= high < 0x8000), so the
    // arithmetic never wraps and needs no 16-bit masking until stored.
    assert(low <= high && high < 0x8000);
    if (high < Half || low >= Half) {
        uint32_t bits = r.bitBuffer;
        uint32_t pending = r.pending;
        do {
            uint32_t bit = high >= Half;  // high < Half: 0; otherwise low >= Half: 1
            low -= bit * Half;
            high -= bit * Half;
            bits = ShiftIn(bits, bit);
            for (; pending > 0; --pending) bits = ShiftIn(bits, bit ^ 1u);
            low = 2 * low;
            high = 2 * high + 1;
        } while (high < Half || low >= Half);
        r.bitBuffer = static_cast<uint16_t>(bits);
        r.pending = pending;
    }
    // After a middle scaling neither half test can succeed again.
    while (low >= FirstQuarter && high < ThirdQuarter) {
        low = 2 * (low - FirstQuarter);
        high = 2 * (high - FirstQuarter) + 1;
        ++r.pending;
    }
    r.low = static_cast<uint16_t>(low);
    r.high = static_cast<uint16_t>(high);
}

inline void ArithmeticEncoder::Encode(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
    const ArithmeticCoderRecord& r = arithmeticCoder;
    uint32_t low = r.low;
    uint32_t range = r.high - low + 1;
    Renormalise(low + coderdetail::Divide(range * cumLow, total),
                low + coderdetail::Divide(range * cumHigh, total) - 1);
}

inline void ArithmeticEncoder::EncodeBit(uint32_t bit, uint32_t split, uint32_t total) {
    const ArithmeticCoderRecord& r = arithmeticCoder;
    uint32_t low = r.low;
    uint32_t high = r.high;
    // For bit 1 the upper bound is (range * total) / total = range: high stays.
    uint32_t cut = coderdetail::Divide((high - low + 1) * split, total);
    if (bit)
        Renormalise(low + cut, high);
    else
        Renormalise(low, low + cut - 1);
}

inline void ArithmeticEncoder::EncodeBitShift(uint32_t bit, uint32_t split, uint32_t shift) {
    const ArithmeticCoderRecord& r = arithmeticCoder;
    uint32_t low = r.low;
    uint32_t high = r.high;
    uint32_t cut = ((high - low + 1) * split) >> shift;
    if (bit)
        Renormalise(low + cut, high);
    else
        Renormalise(low, low + cut - 1);
}

inline void ArithmeticEncoder::EncodeDirectBits(uint32_t value, uint32_t numBits) {
    value &= 0xFFFF;
    while (numBits > 0) {
        uint32_t k = numBits < coderconst::DirectBitChunk ? numBits : coderconst::DirectBitChunk;
        uint32_t c = value & ((1u << k) - 1);
        // Uniform step of total 1 << k: the bounds are shifts of the range.
        const ArithmeticCoderRecord& r = arithmeticCoder;
        uint32_t low = r.low;
        uint32_t range = r.high - low + 1;
        Renormalise(low + ((range * c) >> k), low + ((range * (c + 1)) >> k) - 1);
        numBits -= k;
        value >>= k;
    }
}

// ---------------------------------------------------------------------------
// Decoding side.

inline uint8_t ArithmeticDecoder::GetCodeByte() {
    ArithmeticCoderRecord& r = arithmeticCoder;
    if (r.pos >= kBlockSize) FillBuffer();
    return r.buffer[r.pos++];
}

// The 0xFF sentinel in the high byte has reached the low byte after eight
// bits, leaving the high byte 0: time for the next byte.
inline uint32_t ArithmeticDecoder::TakeBit(uint32_t& bitBuffer) {
    if ((bitBuffer & 0xFF00) == 0) bitBuffer = GetCodeByte() | 0xFF00u;
    uint32_t bit = bitBuffer & 1u;
    bitBuffer >>= 1;
    return bit;
}

inline uint32_t ArithmeticDecoder::NextBit() {
    ArithmeticCoderRecord& r = arithmeticCoder;
    uint32_t bits = r.bitBuffer;
    uint32_t bit = TakeBit(bits);
    r.bitBuffer = static_cast<uint16_t>(bits);
    return bit;
}

inline void ArithmeticDecoder::Renormalise(uint32_t low, uint32_t high) {
    using namespace coderconst;
    ArithmeticCoderRecord& r = arithmeticCoder;
    // low <= high < 0x8000 holds throughout, and so does low <= value <= high
    // whenever the symbol removed is the one GetCumFreq pointed into; value
    // is kept modulo 2^16 either way.
    assert(low <= high && high < 0x8000);
    uint32_t value = r.value;
    uint32_t bits = r.bitBuffer;
    while (high < Half || low >= Half) {
        uint32_t sub = (high >= Half) * Half;
        low = 2 * (low - sub);
        high = 2 * (high - sub) + 1;
        value = 2 * (value - sub) + TakeBit(bits);
    }
    while (low >= FirstQuarter && high < ThirdQuarter) {
        value = 2 * (value - FirstQuarter) + TakeBit(bits);
        low = 2 * low - Half;
        high = 2 * high - 0x3FFF;
    }
    r.value = static_cast<uint16_t>(value);
    r.bitBuffer = static_cast<uint16_t>(bits);
    r.low = static_cast<uint16_t>(low);
    r.high = static_cast<uint16_t>(high);
}

inline uint32_t ArithmeticDecoder::GetCumFreq(uint32_t total) {
    const ArithmeticCoderRecord& r = arithmeticCoder;
    uint32_t range = static_cast<uint32_t>(r.high - r.low) + 1;
    uint32_t offset = static_cast<uint16_t>(r.value - r.low + 1);
    return static_cast<uint16_t>((offset * total - 1) / range);
}

inline void ArithmeticDecoder::Decode(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
    const ArithmeticCoderRecord& r = arithmeticCoder;
    uint32_t low = r.low;
    uint32_t range = r.high - low + 1;
    Renormalise(low + coderdetail::Divide(range * cumLow, total),
                low + coderdetail::Divide(range * cumHigh, total) - 1);
}

inline uint32_t ArithmeticDecoder::DecodeBit(uint32_t split, uint32_t total) {
    const ArithmeticCoderRecord& r = arithmeticCoder;
    uint32_t low = r.low;
    uint32_t high = r.high;
    uint32_t range = high - low + 1;
    uint32_t offset = static_cast<uint16_t>(r.value - low + 1);
    // (offset * total - 1) / range < split  <=>  offset * total <= split * range
    // (offset >= 1 because value >= low).
    uint32_t bit = offset * total > split * range ? 1u : 0u;
    uint32_t cut = coderdetail::Divide(range * split, total);
    if (bit)
        Renormalise(low + cut, high);
    else
        Renormalise(low, low + cut - 1);
    return bit;
}

inline uint32_t ArithmeticDecoder::DecodeBitShift(uint32_t split, uint32_t shift) {
    const ArithmeticCoderRecord& r = arithmeticCoder;
    uint32_t low = r.low;
    uint32_t high = r.high;
    uint32_t range = high - low + 1;
    uint32_t offset = static_cast<uint16_t>(r.value - low + 1);
    uint32_t bit = (offset << shift) > split * range ? 1u : 0u;
    uint32_t cut = (range * split) >> shift;
    if (bit)
        Renormalise(low + cut, high);
    else
        Renormalise(low, low + cut - 1);
    return bit;
}

inline uint32_t ArithmeticDecoder::DecodeDirectBits(uint32_t numBits) {
    uint32_t result = 0;
    uint32_t done = 0;
    while (done < numBits) {
        uint32_t k = numBits - done < coderconst::DirectBitChunk ? numBits - done : coderconst::DirectBitChunk;
        uint32_t c = GetCumFreq(1u << k);
        const ArithmeticCoderRecord& r = arithmeticCoder;
        uint32_t low = r.low;
        uint32_t range = r.high - low + 1;
        Renormalise(low + ((range * c) >> k), low + ((range * (c + 1)) >> k) - 1);
        result |= c << done;
        done += k;
    }
    return result & 0xFFFF;
}
