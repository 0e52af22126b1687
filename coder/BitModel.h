#pragma once
// Adaptive binary models; every coding call names the arithmetic coder it
// codes through.
//
// BitModel keeps the probability of a 1 on a 13-bit scale (total 8192):
// bit 0 owns [0, 8192 - prob), bit 1 owns [8192 - prob, 8192). Its update
// step starts at 8192 / 5 and shrinks to 8192 / (4 + k) at the k-th update
// until it reaches the floor of 170 (8192 / 48) at the forty-fourth, where
// it stays. prob never leaves 1..8191, so both bits keep an interval.
#include <cstdint>

#include "coder/ArithmeticCoder.h"

class BitModel {
public:
    static constexpr uint32_t kTotalBits = 13;
    static constexpr uint32_t kTotal = 1u << kTotalBits;
    static constexpr uint16_t kRateFloor = 170;

    inline void EncodeSymbol(ArithmeticEncoder& coder, uint32_t bit) {
        coder.EncodeBitShift(bit, kTotal - prob, kTotalBits);
        Update(bit);
    }

    inline uint32_t DecodeSymbol(ArithmeticDecoder& coder) {
        uint32_t bit = coder.DecodeBitShift(kTotal - prob, kTotalBits);
        Update(bit);
        return bit;
    }

    inline void Update(uint32_t bit) {
        prob = static_cast<uint16_t>((((kTotal - rate) * prob + 4096) >> 13) + (bit ? rate : 0u));
        if (rate > kRateFloor) {
            ++updates;
            rate = RateFor(updates);
        }
    }

    uint16_t rate = 1638;   // step of the next update, out of 8192
    uint16_t updates = 5;   // rate = 8192 / updates while it adapts
    uint32_t prob = 4096;   // probability of a 1, out of 8192

private:
    // 8192 / updates; updates only runs from 6 to 48 here, so a table
    // replaces the division.
    static inline uint16_t RateFor(uint32_t u) {
        struct Table {
            uint16_t v[49];
            constexpr Table() : v() {
                for (uint32_t i = 1; i < 49; ++i) v[i] = static_cast<uint16_t>(8192 / i);
            }
        };
        static constexpr Table table;
        return u < 49 ? table.v[u] : static_cast<uint16_t>(8192 / u);
    }
};

// Three BitModels; the one for the next bit is chosen by the last two bits
// coded through this model: both 0 -> model 0, one 1 -> model 1, both 1 ->
// model 2.
class HistoryBitModel {
public:
    inline void EncodeSymbol(ArithmeticEncoder& coder, uint32_t bit) {
        models[(recentBits + 1) >> 1].EncodeSymbol(coder, bit);
        recentBits = ((recentBits & 1) << 1) | bit;
    }

    inline uint32_t DecodeSymbol(ArithmeticDecoder& coder) {
        uint32_t bit = models[(recentBits + 1) >> 1].DecodeSymbol(coder);
        recentBits = ((recentBits & 1) << 1) | bit;
        return bit;
    }

    uint32_t recentBits = 0;  // older bit in bit 1, newer in bit 0
    BitModel models[3];
};
