#pragma once
// The arithmetic coder: a multiplicative range coder with 15-bit registers
// (low, high, pending follow bits; scaling by halves and by the middle
// half). Models describe a symbol as [cumLow, cumHigh) out of total
// (1 <= total <= 8192); the coder narrows its range and moves settled bits
// to and from a 61440-byte block, packed least significant bit first.
//
// Every encoder and decoder object owns its registers and block, so any
// number of them may be alive at once, in one thread or in several; models
// are handed the coder they code through. The per-symbol operations load the
// registers into locals, work on those and store them back once.
//
// Invariant after every operation: low < Half <= high, and not both
// low >= FirstQuarter and high < ThirdQuarter. So high - low + 1 >= 8194 and
// every symbol of count >= 1 out of a total <= 8192 keeps a non-empty
// interval. In the decoder low <= value <= high holds as well, whatever bits
// arrive, as long as each Decode names the interval that contains the value
// GetCumFreq returned; so GetCumFreq(total) is always below total.
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "core/HeapBuffer.h"
#include "core/Streams.h"
#include "core/Unwinding.h"

// The per-symbol operations must inline into the models' loops whatever the
// compiler's size heuristics say.
#if defined(__GNUC__)
#define QEL_CODER_INLINE [[gnu::always_inline]] inline
#else
#define QEL_CODER_INLINE inline
#endif

// An empty statement the compiler must keep where it stands: a branch
// holding one is not turned into a conditional move.
#if defined(__GNUC__)
#define QEL_KEEP_BRANCH() __asm__ volatile("")
#else
#define QEL_KEEP_BRANCH() ((void)0)
#endif

namespace coderconst {
constexpr uint16_t Top = 0x7FFF;
constexpr uint16_t Half = 0x4000;
constexpr uint16_t FirstQuarter = 0x2000;
constexpr uint16_t ThirdQuarter = 0x6000;
constexpr uint32_t MaxTotal = 0x2000;
constexpr uint32_t DirectBitChunk = 10;
}  // namespace coderconst

namespace coderdetail {

// floor(x / d) for x <= 2^28 and 1 <= d <= 8192 by one multiplication:
// (x * m) >> s with l = ceil(log2 d), s = 29 + l and m = ceil(2^s / d). The
// excess x * (m - 2^s / d) / 2^s is below x / 2^s <= 2^-(l + 1) <= 1/(2d),
// too little to carry x / d past the next integer, so the quotient is
// exact. m < 2^30 is kept in 32 bits (the table is 40 KB) and the product
// fits in 64. Every product range * cum the coder forms (range <= 2^15,
// cum <= total <= 8192) is in that domain.
struct Reciprocals {
    static constexpr uint32_t kMaxDivisor = 8192;
    static constexpr uint32_t kDividendBits = 29;
    uint32_t m[kMaxDivisor + 1];
    uint8_t shift[kMaxDivisor + 1];
    constexpr Reciprocals() : m(), shift() {
        for (uint64_t d = 1; d <= kMaxDivisor; ++d) {
            uint32_t l = 0;
            while ((uint64_t{1} << l) < d) ++l;
            const uint32_t s = kDividendBits + l;
            m[d] = static_cast<uint32_t>(((uint64_t{1} << s) + d - 1) / d);
            shift[d] = static_cast<uint8_t>(s);
        }
    }
};
inline constexpr Reciprocals reciprocals;

QEL_CODER_INLINE uint32_t Divide(uint32_t x, uint32_t d) {
    assert(d >= 1 && d <= Reciprocals::kMaxDivisor && x <= (1u << 28));
    return static_cast<uint32_t>((uint64_t{x} * reciprocals.m[d]) >> reciprocals.shift[d]);
}

}  // namespace coderdetail

class ArithmeticEncoder {
public:
    // Allocates the block (TTMemoryException on failure) and starts a new
    // stream written to output.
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
    inline void Encode(uint32_t cumLow, uint32_t cumHigh, uint32_t total);
    // Same bytes as Encode(0, split, total) for bit 0 and
    // Encode(split, total, total) for bit 1, with one division instead of two.
    inline void EncodeBit(uint32_t bit, uint32_t split, uint32_t total);
    // EncodeBit for total = 1 << shift: no division at all.
    inline void EncodeBitShift(uint32_t bit, uint32_t split, uint32_t shift);
    // Codes the low numBits (0..16) bits of value uniformly, 10 bits at a
    // time, lowest chunk first.
    inline void EncodeDirectBits(uint32_t value, uint32_t numBits);

    // A bit decision whose division is done ahead: EncodePrepared of
    // PrepareBit(bit, split, total) codes the same bytes as EncodeBit(bit,
    // split, total). Where the bits are known in advance, a model can
    // prepare a run of decisions first and have them coded in one loop that
    // keeps the registers in locals: the model's table work then no longer
    // waits on the coder's chain from one symbol to the next.
    static inline uint64_t PrepareBit(uint32_t bit, uint32_t split, uint32_t total);
    inline void EncodePrepared(const uint64_t* decisions, size_t count);

private:
    // Takes the narrowed range and scales it back up, emitting settled bits.
    inline void Renormalise(uint32_t low, uint32_t high);
    // Appends count (0..32) bits, most significant first, to the stream.
    inline void PutBits(uint64_t& bitBuffer, uint32_t& bitCount, uint32_t bits, uint32_t count);
    // bit, then the owed follow bits (its opposite); clears pending.
    inline void BitPlusFollow(uint64_t& bitBuffer, uint32_t& bitCount, uint32_t& pending, uint32_t bit);
    inline void PutCodeByte(uint8_t x);
    void FlushBuffer(uint32_t count);

    // The registers; each operation loads what it needs into locals and
    // stores it back once.
    struct Registers {
        uint8_t* buffer;          // block's bytes
        uint32_t pos = 0;         // next byte to write in buffer; 0..61440
        TTOutStream* outStream;   // where full blocks go (not owned)
        // Stream bits not yet in a whole byte: the low bitCount bits,
        // earliest stream bit highest. Between calls bitCount is below 8.
        uint64_t bitBuffer = 0;
        uint32_t bitCount = 0;
        uint32_t pending = 0;     // follow bits owed
        uint16_t low = 0;
        uint16_t high = coderconst::Top;
    };

    TTHeapBuffer block;
    Registers r;
    bool finished = false;
    TTUnwindGuard unwind;
};

class ArithmeticDecoder {
public:
    // Allocates the block, fetches the first block of input (never more than
    // packedSize bytes in all) and reads the first 15 code bits. Bytes past
    // the fetched data read as zero.
    //
    // overrunLimit is how many bytes past its packed size the decoder may
    // take before the stream counts as damaged; 0 allows any number. A sound
    // stream never needs more than two, but a damaged one whose declared
    // output is far larger than its data would otherwise go on decoding the
    // zero padding for a long time. Once the allowance is used up, the next
    // byte raises TTDamagedDataException: the data cannot be
    // the one the checksum was taken of.
    ArithmeticDecoder(TTInStream* input, uint32_t packedSize, uint32_t overrunLimit = 0);
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // The registers in the caller's frame, for loops that code many symbols
    // (see below).
    class Local;

    // The cumulative count inside the next symbol's interval, 0..total-1.
    inline uint32_t GetCumFreq(uint32_t total) const;
    // Removes the symbol [cumLow, cumHigh) out of total found through GetCumFreq.
    inline void Decode(uint32_t cumLow, uint32_t cumHigh, uint32_t total);
    // Mirror of EncodeBit: decides and removes a bit whose 0 owns
    // [0, split) and whose 1 owns [split, total). The decision compares
    // products, which is exactly GetCumFreq(total) < split without dividing.
    inline uint32_t DecodeBit(uint32_t split, uint32_t total);
    // DecodeBit for total = 1 << shift: no division at all.
    inline uint32_t DecodeBitShift(uint32_t split, uint32_t shift);
    // DecodeBit for predictable bits: the bit comes out of a branch, so the
    // caller's work on it can start on the guess.
    inline uint32_t DecodeBitBranching(uint32_t split, uint32_t total);
    // Mirror of EncodeDirectBits.
    inline uint32_t DecodeDirectBits(uint32_t numBits);

    // Bytes taken from the block so far and the code bits under the window
    // (tests check that a call coding nothing moves nothing).
    uint32_t BlockPosition() const { return r.pos; }
    uint16_t Value() const { return r.value; }
    uint64_t HeldBits() const { return r.bitBuffer; }

private:
    // The next count (0..15) stream bits, the first one most significant.
    inline uint32_t GetBits(uint64_t& bitBuffer, uint32_t& bitCount, uint32_t count);
    inline uint8_t GetCodeByte();
    inline void Renormalise(uint32_t low, uint32_t high);
    void FillBuffer();
    // Slow path of GetCodeByte: the next block, or the overrun error.
    void FetchMore();

    struct Registers {
        uint8_t* buffer;          // block's bytes
        uint32_t pos = 0;         // next byte to read in buffer; 0..61440
        // GetCodeByte takes the slow path once pos reaches end: at the end
        // of the block, or where the overrun allowance past the coded data
        // runs out.
        uint32_t end = 0;
        // Stream bits fetched but not yet taken: the low bitCount bits,
        // earliest stream bit highest.
        uint64_t bitBuffer = 0;
        uint32_t bitCount = 0;
        uint16_t low = 0;
        uint16_t high = coderconst::Top;
        uint16_t value = 0;       // the 15 code bits under the window
        TTInStream* inStream;     // where blocks come from (not owned)
        uint32_t consumed = 0;    // bytes fetched from inStream so far
        uint32_t packedSize;      // bytes that belong to the coded stream
        uint32_t overrunLimit;
    };

    TTHeapBuffer block;
    Registers r;
};

// ---------------------------------------------------------------------------
// Renormalisation in whole steps.
//
// With 15-bit registers the scalings by halves remove exactly the leading
// bits that low and high share (both below Half: a 0; both at or above: a
// 1), and the middle scalings that follow remove the bits below the top
// where low holds 1 and high holds 0 (low >= FirstQuarter and
// high < ThirdQuarter). Counting both runs at once replaces the bit-by-bit
// loops, and their unpredictable branches, by two bit counts; the registers
// and the stream come out exactly as the loops leave them.

// Bytes go out least significant bit first, while the accumulators hold the
// stream most significant bit first: every byte is bit-reversed on the way.
namespace coderdetail {
struct ReversedBytes {
    uint8_t v[256];
    constexpr ReversedBytes() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = 0;
            for (uint32_t b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
            v[i] = static_cast<uint8_t>(r);
        }
    }
};
inline constexpr ReversedBytes reversedBytes;

// Leading bits shared by low and high (0..15).
QEL_CODER_INLINE uint32_t SharedBits(uint32_t low, uint32_t high) {
    return static_cast<uint32_t>(std::countl_zero(((low ^ high) << 17) | (1u << 16)));
}

// Middle scalings due: the run of positions from bit 13 down where low has
// a 1 and high a 0 (0..14).
QEL_CODER_INLINE uint32_t MiddleBits(uint32_t low, uint32_t high) {
    return static_cast<uint32_t>(std::countl_one((low & ~high) << 18));
}

// Both counts at once, SharedBits(low, high) plus MiddleBits of the
// registers the halves leave. Past the shared bits, low and high differ
// first where low holds 0 and high 1, and the middle scalings are the run
// below it where low holds 1 and high 0. In (low ^ high) ^ ((low & ~high)
// << 1) the shared bits are 0, the first difference is cancelled by the run
// (when there is one) and every step of the run by the next one; the first
// 1 is the last step of the run, or the first difference when there is no
// run. The registers then end up as low = (low << count) & 0x3FFF and
// range << count.
QEL_CODER_INLINE uint32_t ScaledBits(uint32_t low, uint32_t high) {
    return static_cast<uint32_t>(std::countl_zero((((low ^ high) ^ ((low & ~high) << 1)) << 17) | (1u << 16)));
}
}  // namespace coderdetail

// ---------------------------------------------------------------------------
// Encoding side.

QEL_CODER_INLINE void ArithmeticEncoder::PutCodeByte(uint8_t x) {
    r.buffer[r.pos] = x;
    if (++r.pos == kBlockSize) FlushBuffer(kBlockSize);
}

QEL_CODER_INLINE void ArithmeticEncoder::PutBits(uint64_t& bitBuffer, uint32_t& bitCount, uint32_t bits, uint32_t count) {
    bitBuffer = (bitBuffer << count) | bits;
    bitCount += count;
    while (bitCount >= 8) {
        bitCount -= 8;
        PutCodeByte(coderdetail::reversedBytes.v[(bitBuffer >> bitCount) & 0xFF]);
    }
}

QEL_CODER_INLINE void ArithmeticEncoder::BitPlusFollow(uint64_t& bitBuffer, uint32_t& bitCount, uint32_t& pending,
                                             uint32_t bit) {
    PutBits(bitBuffer, bitCount, bit, 1);
    while (pending > 0) {
        uint32_t k = pending < 32 ? pending : 32;
        PutBits(bitBuffer, bitCount, bit ? 0u : static_cast<uint32_t>((uint64_t{1} << k) - 1), k);
        pending -= k;
    }
}

QEL_CODER_INLINE void ArithmeticEncoder::Renormalise(uint32_t low, uint32_t high) {
    // low <= high < 0x8000 after every narrowing of a valid interval. The
    // tests for a nonzero count are kept as branches: a likely symbol
    // usually settles nothing, and a predicted branch is cheaper than
    // running the shifts on the dependency chain.
    assert(low <= high && high < 0x8000);
    uint32_t n = coderdetail::SharedBits(low, high);
    if (n != 0) {
        uint64_t bits = r.bitBuffer;
        uint32_t count = r.bitCount;
        uint32_t settled = low >> (15 - n);
        if (r.pending != 0) {
            // The first settled bit resolves the follow bits owed.
            BitPlusFollow(bits, count, r.pending, settled >> (n - 1));
            PutBits(bits, count, settled & ((1u << (n - 1)) - 1), n - 1);
        } else {
            PutBits(bits, count, settled, n);
        }
        r.bitBuffer = bits;
        r.bitCount = count;
        low = (low << n) & 0x7FFF;
        high = ((high << n) | ((1u << n) - 1)) & 0x7FFF;
    }
    uint32_t m = coderdetail::MiddleBits(low, high);
    if (m != 0) {
        low = (low << m) & 0x3FFF;
        high = ((high << m) & 0x3FFF) | 0x4000 | ((1u << m) - 1);
        r.pending += m;
    }
    r.low = static_cast<uint16_t>(low);
    r.high = static_cast<uint16_t>(high);
}

QEL_CODER_INLINE void ArithmeticEncoder::Encode(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
    uint32_t low = r.low;
    uint32_t range = r.high - low + 1;
    Renormalise(low + coderdetail::Divide(range * cumLow, total),
                low + coderdetail::Divide(range * cumHigh, total) - 1);
}

QEL_CODER_INLINE void ArithmeticEncoder::EncodeBit(uint32_t bit, uint32_t split, uint32_t total) {
    uint32_t low = r.low;
    uint32_t high = r.high;
    // For bit 1 the upper bound is (range * total) / total = range: high stays.
    uint32_t cut = coderdetail::Divide((high - low + 1) * split, total);
    // Branch-free choice of the bit's half: mask is all ones for a 1.
    uint32_t mask = 0u - bit;
    Renormalise(low + (cut & mask), (high & mask) | ((low + cut - 1) & ~mask));
}

QEL_CODER_INLINE void ArithmeticEncoder::EncodeBitShift(uint32_t bit, uint32_t split, uint32_t shift) {
    uint32_t low = r.low;
    uint32_t high = r.high;
    uint32_t cut = ((high - low + 1) * split) >> shift;
    // Branch-free choice of the bit's half: mask is all ones for a 1.
    uint32_t mask = 0u - bit;
    Renormalise(low + (cut & mask), (high & mask) | ((low + cut - 1) & ~mask));
}

QEL_CODER_INLINE void ArithmeticEncoder::EncodeDirectBits(uint32_t value, uint32_t numBits) {
    value &= 0xFFFF;
    while (numBits > 0) {
        uint32_t k = numBits < coderconst::DirectBitChunk ? numBits : coderconst::DirectBitChunk;
        uint32_t c = value & ((1u << k) - 1);
        // Uniform step of total 1 << k: the bounds are shifts of the range.
        uint32_t low = r.low;
        uint32_t range = r.high - low + 1;
        Renormalise(low + ((range * c) >> k), low + ((range * (c + 1)) >> k) - 1);
        numBits -= k;
        value >>= k;
    }
}

// The prepared form holds split * m (m the reciprocal of total, see
// Reciprocals) in bits 0..42, the reciprocal's shift in bits 43..48 and the
// bit in bit 49. split < total <= 8192 and m < 2^30 keep the product below
// 2^43, and range * (split * m) = (range * split) * m stays below 2^58, so
// one multiplication by the range gives Divide(range * split, total) exactly.
namespace coderdetail {
constexpr uint32_t kPreparedShiftAt = 43;
constexpr uint32_t kPreparedBitAt = 49;
constexpr uint64_t kPreparedProductMask = (uint64_t{1} << kPreparedShiftAt) - 1;
}  // namespace coderdetail

QEL_CODER_INLINE uint64_t ArithmeticEncoder::PrepareBit(uint32_t bit, uint32_t split, uint32_t total) {
    assert(bit <= 1 && split < total && total <= coderdetail::Reciprocals::kMaxDivisor);
    using namespace coderdetail;
    return (uint64_t{bit} << kPreparedBitAt) | (uint64_t{reciprocals.shift[total]} << kPreparedShiftAt) |
           uint64_t{split} * reciprocals.m[total];
}

QEL_CODER_INLINE void ArithmeticEncoder::EncodePrepared(const uint64_t* decisions, size_t count) {
    using namespace coderdetail;
    // EncodeBit and Renormalise on locals: the registers are loaded once and
    // stored once for the whole run. The loop repeats Renormalise's steps
    // instead of calling it on a copy of the registers: that shared form
    // measured 3% slower on the text encoder (GCC kept fewer of the copy's
    // fields in machine registers).
    uint32_t low = r.low;
    uint32_t high = r.high;
    uint64_t bits = r.bitBuffer;
    uint32_t bitCount = r.bitCount;
    uint32_t pending = r.pending;
    uint8_t* const buffer = r.buffer;
    uint32_t pos = r.pos;
    const auto put = [&](uint32_t value, uint32_t n) {
        bits = (bits << n) | value;
        bitCount += n;
        while (bitCount >= 8) {
            bitCount -= 8;
            buffer[pos] = reversedBytes.v[(bits >> bitCount) & 0xFF];
            if (++pos == kBlockSize) {
                FlushBuffer(kBlockSize);
                pos = 0;
            }
        }
    };
    for (size_t i = 0; i < count; ++i) {
        const uint64_t d = decisions[i];
        const uint32_t bit = static_cast<uint32_t>(d >> kPreparedBitAt);
        const uint32_t shift = static_cast<uint32_t>(d >> kPreparedShiftAt) & 63;
        const uint32_t cut = static_cast<uint32_t>((uint64_t{high - low + 1} * (d & kPreparedProductMask)) >> shift);
        // Branch-free choice of the bit's half: mask is all ones for a 1.
        const uint32_t mask = 0u - bit;
        uint32_t newLow = low + (cut & mask);
        uint32_t newHigh = (high & mask) | ((low + cut - 1) & ~mask);
        assert(newLow <= newHigh && newHigh < 0x8000);
        const uint32_t n = SharedBits(newLow, newHigh);
        if (n != 0) {
            const uint32_t settled = newLow >> (15 - n);
            if (pending != 0) {
                // The first settled bit resolves the follow bits owed.
                const uint32_t first = settled >> (n - 1);
                put(first, 1);
                while (pending > 0) {
                    const uint32_t k = pending < 32 ? pending : 32;
                    put(first ? 0u : static_cast<uint32_t>((uint64_t{1} << k) - 1), k);
                    pending -= k;
                }
                put(settled & ((1u << (n - 1)) - 1), n - 1);
            } else {
                put(settled, n);
            }
            newLow = (newLow << n) & 0x7FFF;
            newHigh = ((newHigh << n) | ((1u << n) - 1)) & 0x7FFF;
        }
        const uint32_t m = MiddleBits(newLow, newHigh);
        if (m != 0) {
            newLow = (newLow << m) & 0x3FFF;
            newHigh = ((newHigh << m) & 0x3FFF) | 0x4000 | ((1u << m) - 1);
            pending += m;
        }
        low = newLow;
        high = newHigh;
    }
    r.low = static_cast<uint16_t>(low);
    r.high = static_cast<uint16_t>(high);
    r.bitBuffer = bits;
    r.bitCount = bitCount;
    r.pending = pending;
    r.pos = pos;
}

// ---------------------------------------------------------------------------
// Decoding side.

// The decoder's registers copied into the caller's frame. A loop that codes
// many symbols builds one and codes through it, so that range, code value
// and bit accumulator stay in machine registers from symbol to symbol
// instead of being loaded from and stored to the decoder around every one
// (the decoder is reached through a pointer, and every model update could
// alias it). The registers go back into the decoder when the Local ends;
// while one is alive, code through it only. Its address must not escape
// for this to pay: everything that takes it should inline. Unlike the
// decoder's own operations it renormalises without branches, which pays
// where symbols are hard to predict, as the LZ engine's are.
//
// It holds the interval as low, range = high - low + 1 and
// offset = value - low. Both scalings map low, high and value alike by
// x -> 2x - c (c is 0 or Top + 1 for a half, FirstQuarter for the middle),
// so range and offset just double (offset taking the next code bit) and
// only low needs its bits cut; the decisions read range and offset alone.
class ArithmeticDecoder::Local {
public:
    QEL_CODER_INLINE explicit Local(ArithmeticDecoder& decoder)
        : owner(decoder),
          next(decoder.r.buffer + decoder.r.pos),
          limit(decoder.r.buffer + decoder.r.end),
          bitBuffer(decoder.r.bitBuffer),
          bitCount(decoder.r.bitCount),
          low(decoder.r.low),
          range(static_cast<uint32_t>(decoder.r.high - decoder.r.low) + 1),
          offset(static_cast<uint32_t>(decoder.r.value - decoder.r.low)) {}
    QEL_CODER_INLINE ~Local() { Store(); }
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;

    // The operations of ArithmeticDecoder, coding the same bits. low <=
    // value <= high holds throughout (see the top of this file), so
    // offset < range.
    QEL_CODER_INLINE uint32_t GetCumFreq(uint32_t total) const { return ((offset + 1) * total - 1) / range; }

    QEL_CODER_INLINE void Decode(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
        const uint32_t a = coderdetail::Divide(range * cumLow, total);
        const uint32_t b = coderdetail::Divide(range * cumHigh, total);
        Renormalise(low + a, b - a, offset - a);
    }

    QEL_CODER_INLINE uint32_t DecodeBit(uint32_t split, uint32_t total) {
        // (offset + 1) * total - 1) / range < split  <=>  (offset + 1) * total <= split * range.
        const uint32_t bit = (offset + 1) * total > split * range ? 1u : 0u;
        return TakeBit(bit, coderdetail::Divide(range * split, total));
    }

    // ArithmeticDecoder::DecodeBitBranching: the bit comes out of a branch
    // on the comparison, so the caller's work on it runs on the guess. The
    // scalings stay branch-free.
    // The cut is the processor's division, not Divide's (the same quotient):
    // the text model, which decodes through here, loads total from a state
    // cell just before, and the reciprocal's load after that one waited on
    // it and shared the first-level cache with the model's tables. The
    // division alone was faster (t -m5: 0.96 of the time).
    QEL_CODER_INLINE uint32_t DecodeBitBranching(uint32_t split, uint32_t total) {
        const uint32_t cut = range * split / total;
        if ((offset + 1) * total > split * range) {
            QEL_KEEP_BRANCH();
            Renormalise(low + cut, range - cut, offset - cut);
            return 1;
        }
        QEL_KEEP_BRANCH();
        Renormalise(low, cut, offset);
        return 0;
    }

    QEL_CODER_INLINE uint32_t DecodeBitShift(uint32_t split, uint32_t shift) {
        const uint32_t bit = ((offset + 1) << shift) > split * range ? 1u : 0u;
        return TakeBit(bit, (range * split) >> shift);
    }

    QEL_CODER_INLINE uint32_t DecodeDirectBits(uint32_t numBits) {
        uint32_t result = 0;
        uint32_t done = 0;
        while (done < numBits) {
            uint32_t k = numBits - done < coderconst::DirectBitChunk ? numBits - done : coderconst::DirectBitChunk;
            uint32_t c = GetCumFreq(1u << k);
            const uint32_t a = (range * c) >> k;
            const uint32_t b = (range * (c + 1)) >> k;
            Renormalise(low + a, b - a, offset - a);
            result |= c << done;
            done += k;
        }
        return result & 0xFFFF;
    }

    // Puts the registers back into the decoder (the destructor does too).
    QEL_CODER_INLINE void Store() const {
        Registers& r = owner.r;
        r.pos = static_cast<uint32_t>(next - r.buffer);
        r.bitBuffer = bitBuffer;
        r.bitCount = bitCount;
        r.low = static_cast<uint16_t>(low);
        r.high = static_cast<uint16_t>(low + range - 1);
        r.value = static_cast<uint16_t>(low + offset);
    }

private:
    // The bit's half of [0, range): [0, cut) for a 0, [cut, range) for a 1,
    // chosen without a branch (mask is all ones for a 1).
    QEL_CODER_INLINE uint32_t TakeBit(uint32_t bit, uint32_t cut) {
        const uint32_t mask = 0u - bit;
        Renormalise(low + (cut & mask), ((range - cut) & mask) | (cut & ~mask), offset - (cut & mask));
        return bit;
    }

    QEL_CODER_INLINE uint8_t GetCodeByte() {
        if (next >= limit) [[unlikely]] {
            // The next block, or the overrun error, through the decoder. Only
            // the decoder's address goes to the call, never this object's,
            // so the registers can stay in machine registers.
            Registers& r = owner.r;
            r.pos = static_cast<uint32_t>(next - r.buffer);
            owner.FetchMore();
            next = r.buffer + r.pos;
            limit = r.buffer + r.end;
        }
        return *next++;
    }

    // Takes bytes until more than count (at most 15) bits are held. Far
    // from the limit it takes six or seven at once, as many as the
    // accumulator holds; near it one at a time, and only while bits are
    // missing. Bytes are used in stream order either way, and a byte at or
    // past the limit is asked for exactly when a bit-by-bit decoder would
    // need it, so the next block and the overrun error come at the same
    // bit as ever.
    void Refill(uint32_t count) {
        if (limit - next >= 8) {
            uint64_t word = 0;
            for (int k = 0; k < 8; ++k) word = (word << 8) | coderdetail::reversedBytes.v[next[k]];
            // bitCount < 15, so 6 or 7 bytes: at most 63 bits held.
            const uint32_t bytes = (63 - bitCount) >> 3;
            bitBuffer = (bitBuffer << (8 * bytes)) | (word >> (64 - 8 * bytes));
            bitCount += 8 * bytes;
            next += bytes;
            return;
        }
        while (bitCount < count) {
            bitBuffer = (bitBuffer << 8) | coderdetail::reversedBytes.v[GetCodeByte()];
            bitCount += 8;
        }
    }

    // The next count (0..15) stream bits, the first one most significant.
    QEL_CODER_INLINE uint32_t GetBits(uint32_t count) {
        if (bitCount < count) [[unlikely]] Refill(count);
        bitCount -= count;
        return static_cast<uint32_t>(bitBuffer >> bitCount) & ((1u << count) - 1);
    }

    // Narrows to [newLow, newLow + newRange) with the code value at
    // newOffset inside it, then scales.
    QEL_CODER_INLINE void Renormalise(uint32_t newLow, uint32_t newRange, uint32_t newOffset) {
        // Both scalings run unconditionally and at once (a count of 0
        // changes nothing): whether a symbol settles bits is as
        // unpredictable as the symbol, and a few shifts cost less than a
        // mispredicted branch. Their code bits are fetched together.
        assert(newRange >= 1 && newLow + newRange <= 0x8000 && newOffset < newRange);
        // s <= 15: the range stays at most 0x8000 through both scalings.
        const uint32_t s = coderdetail::ScaledBits(newLow, newLow + newRange - 1);
        low = (newLow << s) & 0x3FFF;
        range = newRange << s;
        offset = (newOffset << s) | GetBits(s);
    }

    ArithmeticDecoder& owner;
    const uint8_t* next;   // next byte of the block
    const uint8_t* limit;  // where GetCodeByte takes the slow path
    uint64_t bitBuffer;
    uint32_t bitCount;
    uint32_t low;
    uint32_t range;
    uint32_t offset;
};

// The decoder's own operations keep the branches on whether a symbol
// settles bits: the text method and method 1 code through them, and their
// well-predicted symbols usually settle nothing, so a predicted branch costs
// less than running both scalings. Same arithmetic as Local.
QEL_CODER_INLINE uint8_t ArithmeticDecoder::GetCodeByte() {
    if (r.pos >= r.end) FetchMore();
    return r.buffer[r.pos++];
}

// Bytes are fetched one at a time exactly when a bit is needed and none is
// held, so the stream is read no further ahead than bit-by-bit decoding does.
QEL_CODER_INLINE uint32_t ArithmeticDecoder::GetBits(uint64_t& bitBuffer, uint32_t& bitCount, uint32_t count) {
    while (bitCount < count) {
        bitBuffer = (bitBuffer << 8) | coderdetail::reversedBytes.v[GetCodeByte()];
        bitCount += 8;
    }
    bitCount -= count;
    return static_cast<uint32_t>(bitBuffer >> bitCount) & ((1u << count) - 1);
}

QEL_CODER_INLINE void ArithmeticDecoder::Renormalise(uint32_t low, uint32_t high) {
    // low <= high < 0x8000 always; low <= value <= high as well whenever the
    // symbol removed is the one GetCumFreq pointed into, which holds for any
    // input bits. value shares the leading bits of low and high then, so
    // dropping them from all three is the scaling by halves.
    assert(low <= high && high < 0x8000);
    uint32_t value = r.value;
    uint32_t n = coderdetail::SharedBits(low, high);
    if (n != 0) {
        low = (low << n) & 0x7FFF;
        high = ((high << n) | ((1u << n) - 1)) & 0x7FFF;
        value = ((value << n) | GetBits(r.bitBuffer, r.bitCount, n)) & 0x7FFF;
    }
    uint32_t m = coderdetail::MiddleBits(low, high);
    if (m != 0) {
        // m times value = 2 * (value - FirstQuarter) + next bit.
        low = (low << m) & 0x3FFF;
        high = ((high << m) & 0x3FFF) | 0x4000 | ((1u << m) - 1);
        value = (value << m) - 0x4000 * ((1u << m) - 1) + GetBits(r.bitBuffer, r.bitCount, m);
    }
    r.value = static_cast<uint16_t>(value);
    r.low = static_cast<uint16_t>(low);
    r.high = static_cast<uint16_t>(high);
}

QEL_CODER_INLINE uint32_t ArithmeticDecoder::GetCumFreq(uint32_t total) const {
    uint32_t range = static_cast<uint32_t>(r.high - r.low) + 1;
    uint32_t offset = static_cast<uint16_t>(r.value - r.low + 1);
    return static_cast<uint16_t>((offset * total - 1) / range);
}

QEL_CODER_INLINE void ArithmeticDecoder::Decode(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
    uint32_t low = r.low;
    uint32_t range = r.high - low + 1;
    Renormalise(low + coderdetail::Divide(range * cumLow, total),
                low + coderdetail::Divide(range * cumHigh, total) - 1);
}

QEL_CODER_INLINE uint32_t ArithmeticDecoder::DecodeBit(uint32_t split, uint32_t total) {
    uint32_t low = r.low;
    uint32_t high = r.high;
    uint32_t range = high - low + 1;
    uint32_t offset = static_cast<uint16_t>(r.value - low + 1);
    // (offset * total - 1) / range < split  <=>  offset * total <= split * range
    // (offset >= 1 because value >= low).
    uint32_t bit = offset * total > split * range ? 1u : 0u;
    uint32_t cut = coderdetail::Divide(range * split, total);
    // Branch-free choice of the bit's half: mask is all ones for a 1.
    uint32_t mask = 0u - bit;
    Renormalise(low + (cut & mask), (high & mask) | ((low + cut - 1) & ~mask));
    return bit;
}

// The bit comes out of a branch on the comparison, each side with its own
// constant, not out of the comparison itself. Where the decisions are
// predictable, as the text model's are, the processor guesses the bit and
// runs on into the next decision (its table lookups, which are what take
// the time) before the comparison is known; a bit computed from the
// comparison would make all of that wait for it. The empty statements keep
// the compiler from turning the two sides back into a computed bit.
QEL_CODER_INLINE uint32_t ArithmeticDecoder::DecodeBitBranching(uint32_t split, uint32_t total) {
    uint32_t low = r.low;
    uint32_t high = r.high;
    uint32_t range = high - low + 1;
    uint32_t offset = static_cast<uint16_t>(r.value - low + 1);
    uint32_t cut = coderdetail::Divide(range * split, total);
    if (offset * total > split * range) {
        QEL_KEEP_BRANCH();
        Renormalise(low + cut, high);
        return 1;
    }
    QEL_KEEP_BRANCH();
    Renormalise(low, low + cut - 1);
    return 0;
}

QEL_CODER_INLINE uint32_t ArithmeticDecoder::DecodeBitShift(uint32_t split, uint32_t shift) {
    uint32_t low = r.low;
    uint32_t high = r.high;
    uint32_t range = high - low + 1;
    uint32_t offset = static_cast<uint16_t>(r.value - low + 1);
    uint32_t bit = (offset << shift) > split * range ? 1u : 0u;
    uint32_t cut = (range * split) >> shift;
    // Branch-free choice of the bit's half: mask is all ones for a 1.
    uint32_t mask = 0u - bit;
    Renormalise(low + (cut & mask), (high & mask) | ((low + cut - 1) & ~mask));
    return bit;
}

QEL_CODER_INLINE uint32_t ArithmeticDecoder::DecodeDirectBits(uint32_t numBits) {
    uint32_t result = 0;
    uint32_t done = 0;
    while (done < numBits) {
        uint32_t k = numBits - done < coderconst::DirectBitChunk ? numBits - done : coderconst::DirectBitChunk;
        uint32_t c = GetCumFreq(1u << k);
        uint32_t low = r.low;
        uint32_t range = r.high - low + 1;
        Renormalise(low + ((range * c) >> k), low + ((range * (c + 1)) >> k) - 1);
        result |= c << done;
        done += k;
    }
    return result & 0xFFFF;
}
