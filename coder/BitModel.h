#pragma once
// Adaptive binary models; every coding call names the arithmetic coder it
// codes through (an ArithmeticEncoder, an ArithmeticDecoder, or the
// decoder's registers held in locals, ArithmeticDecoder::Local).
//
// BitModel keeps the probability of a 1 on a 13-bit scale (total 8192):
// bit 0 owns [0, 8192 - prob), bit 1 owns [8192 - prob, 8192). Its update
// step starts at 8192 / 5 and shrinks to 8192 / (4 + k) at the k-th update
// until it reaches the floor of 170 (8192 / 48) at the forty-fourth, where
// it stays. prob never leaves 1..8191, so both bits keep an interval.
//
// The step follows from the number of updates, so a model is only the
// probability and that count: 4 bytes. The literal models hold hundreds of
// them per context, and a small model keeps more of them in the cache.
#include <cstdint>

#include "coder/ArithmeticCoder.h"

namespace coderdetail {
// The update step after u updates: 8192 / u, for u up to 48.
struct BitRates {
    uint16_t v[49];
    constexpr BitRates() : v() {
        for (uint32_t i = 1; i < 49; ++i) v[i] = static_cast<uint16_t>(8192 / i);
    }
};
inline constexpr BitRates bitRates;
}  // namespace coderdetail

class BitModel {
public:
    static constexpr uint32_t kTotalBits = 13;
    static constexpr uint32_t kTotal = 1u << kTotalBits;
    static constexpr uint16_t kRateFloor = 170;
    // updates stops here; its step is the floor.
    static constexpr uint16_t kLastUpdates = 48;

    template <class Encoder>
    QEL_CODER_INLINE void EncodeSymbol(Encoder& coder, uint32_t bit) {
        coder.EncodeBitShift(bit, kTotal - prob, kTotalBits);
        Update(bit);
    }

    template <class Decoder>
    QEL_CODER_INLINE uint32_t DecodeSymbol(Decoder& coder) {
        uint32_t bit = coder.DecodeBitShift(kTotal - prob, kTotalBits);
        Update(bit);
        return bit;
    }

    QEL_CODER_INLINE void Update(uint32_t bit) {
        const uint32_t rate = kRates.v[updates];
        prob = static_cast<uint16_t>((((kTotal - rate) * prob + 4096) >> 13) + (rate & (0u - bit)));
        updates = static_cast<uint16_t>(updates + (updates < kLastUpdates ? 1 : 0));
    }

    // Step of the next update, out of 8192.
    uint16_t Rate() const { return kRates.v[updates]; }

    uint16_t prob = 4096;  // probability of a 1, out of 8192
    uint16_t updates = 5;  // 5..48: the step is 8192 / updates

private:
    static constexpr const coderdetail::BitRates& kRates = coderdetail::bitRates;
    static_assert(coderdetail::bitRates.v[kLastUpdates] == kRateFloor);
};

// Three BitModels; the one for the next bit is chosen by the last two bits
// coded through this model: both 0 -> model 0, one 1 -> model 1, both 1 ->
// model 2.
class HistoryBitModel {
public:
    template <class Encoder>
    QEL_CODER_INLINE void EncodeSymbol(Encoder& coder, uint32_t bit) {
        models[(recentBits + 1) >> 1].EncodeSymbol(coder, bit);
        recentBits = static_cast<uint16_t>(((recentBits & 1) << 1) | bit);
    }

    template <class Decoder>
    QEL_CODER_INLINE uint32_t DecodeSymbol(Decoder& coder) {
        uint32_t bit = models[(recentBits + 1) >> 1].DecodeSymbol(coder);
        recentBits = static_cast<uint16_t>(((recentBits & 1) << 1) | bit);
        return bit;
    }

    BitModel models[3];
    uint16_t recentBits = 0;  // older bit in bit 1, newer in bit 0
};
