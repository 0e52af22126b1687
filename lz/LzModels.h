#pragma once
// The adaptive models of the LZ bitstream. Encoder and decoder own identical
// sets and apply identical updates in identical order, so every symbol is
// coded and decoded with the same counts.
#include <cstdint>

#include "coder/ArithmeticCoder.h"
#include "coder/BitModel.h"
#include "coder/FrequencyTree.h"
#include "lz/LzParameters.h"
#include "lz/ObjectArray.h"

// Multiplier of every frequency tree of the LZ engine (limit 12 times the
// alphabet size).
constexpr uint32_t kLzTreeMultiplier = 12;

// A byte as a path through a binary tree: the six high bits, most significant
// first, through nodes 1..63 (1..15 with history, 16..63 plain), then the two
// low bits as one symbol of the 4-symbol tree of node 64..127.
class LiteralModel {
public:
    LiteralModel();

    template <class Encoder>
    void Encode(Encoder& coder, uint32_t c) {
        uint32_t node = 1;
        for (int shift = 7; node < 16; --shift) {
            const uint32_t bit = (c >> shift) & 1;
            high[node - 1].EncodeSymbol(coder, bit);
            node = 2 * node + bit;
        }
        for (int shift = 3; node < 64; --shift) {
            const uint32_t bit = (c >> shift) & 1;
            mid[node - 16].EncodeSymbol(coder, bit);
            node = 2 * node + bit;
        }
        low[node - 64].EncodeSymbol(coder, c & 3);
    }

    template <class Decoder>
    QEL_CODER_INLINE uint8_t Decode(Decoder& coder) {
        uint32_t node = 1;
        while (node < 16) node = 2 * node + high[node - 1].DecodeSymbol(coder);
        while (node < 64) node = 2 * node + mid[node - 16].DecodeSymbol(coder);
        const uint32_t lowBits = low[node - 64].DecodeSymbol(coder);
        return static_cast<uint8_t>(((node - 64) << 2) | lowBits);
    }

private:
    HistoryBitModel high[15];
    BitModel mid[48];
    InlineFrequencyTree<4, kLzTreeMultiplier> low[64];
};

// Lengths relative to a minimum m, n = len - m:
//   n 0..1    over6 0, over1 0, lowBit[state] n
//   n 2..6    over6 0, over1 1, mid5 n - 2
//   n 7..14   over6 1, over14 0, mid8 n - 7
//   len 252   over6 1, over14 1, over21 0, high8 0 (tested before the rows below)
//   n 15..21  over6 1, over14 1, over21 0, high8 n - 14
//   n 22..    over6 1, over14 1, over21 1, group10 i, then the rest raw
class LengthModel {
public:
    LengthModel();

    template <class Encoder>
    void Encode(Encoder& coder, uint32_t len, uint32_t m, uint32_t state) {
        const uint32_t n = len - m;
        if (n < 7) {
            over6.EncodeSymbol(coder, 0);
            if (n < 2) {
                over1.EncodeSymbol(coder, 0);
                lowBit[state].EncodeSymbol(coder, n);
            } else {
                over1.EncodeSymbol(coder, 1);
                mid5.EncodeSymbol(coder, n - 2);
            }
            return;
        }
        over6.EncodeSymbol(coder, 1);
        if (n < 15) {
            over14.EncodeSymbol(coder, 0);
            mid8.EncodeSymbol(coder, n - 7);
            return;
        }
        over14.EncodeSymbol(coder, 1);
        if (len == LzParameters::MaxMatch || n < 22) {
            over21.EncodeSymbol(coder, 0);
            high8.EncodeSymbol(coder, len == LzParameters::MaxMatch ? 0 : n - 14);
            return;
        }
        over21.EncodeSymbol(coder, 1);
        uint32_t rest = n - 22;
        uint32_t group = 0;
        while (rest >= (1u << LzParameters::lengthGroupBits[group])) {
            rest -= 1u << LzParameters::lengthGroupBits[group];
            ++group;
        }
        group10.EncodeSymbol(coder, group);
        coder.EncodeDirectBits(rest, LzParameters::lengthGroupBits[group]);
    }

    // Never above MaxMatch: a damaged stream can name up to m + 249 in the
    // last group, which is cut to 252 so that no copy can outrun the flush
    // margin of the output window.
    template <class Decoder>
    QEL_CODER_INLINE uint32_t Decode(Decoder& coder, uint32_t m, uint32_t state) {
        if (over6.DecodeSymbol(coder) == 0) {
            if (over1.DecodeSymbol(coder) == 0) return m + lowBit[state].DecodeSymbol(coder);
            return m + 2 + mid5.DecodeSymbol(coder);
        }
        if (over14.DecodeSymbol(coder) == 0) return m + 7 + mid8.DecodeSymbol(coder);
        if (over21.DecodeSymbol(coder) == 0) {
            const uint32_t s = high8.DecodeSymbol(coder);
            return s == 0 ? LzParameters::MaxMatch : m + 14 + s;
        }
        const uint32_t group = group10.DecodeSymbol(coder);
        uint32_t len = m + 22 + kGroupStart[group] + coder.DecodeDirectBits(LzParameters::lengthGroupBits[group]);
        return len > LzParameters::MaxMatch ? LzParameters::MaxMatch : len;
    }

    // Sum of the sizes of the groups before each group.
    static constexpr uint32_t kGroupStart[LzParameters::LengthGroupCount] = {0, 2, 4, 8, 12, 20, 36, 68, 100, 164};

    // The sub-models, in stream order.
    HistoryBitModel over6;
    HistoryBitModel over1;
    HistoryBitModel lowBit[8];
    InlineFrequencyTree<5, kLzTreeMultiplier> mid5;
    InlineFrequencyTree<8, kLzTreeMultiplier> mid8;
    InlineFrequencyTree<8, kLzTreeMultiplier> high8;
    HistoryBitModel over14;
    HistoryBitModel over21;
    InlineFrequencyTree<LzParameters::LengthGroupCount, kLzTreeMultiplier> group10;
};

// Every model of one LZ encoder or decoder, sized by the class layout of its
// dictionary.
//
// Selection: matchFlag and repeatFlag by 2 * state + (prevMatch ? 0 : 1),
// repeatZero by state, literal by literalContext, length[0] for repeat
// matches and length[1 + class] for new distances, the slot trees and
// partFlag by class.
struct LzModelSet {
    explicit LzModelSet(const LzTables& tables);

    HistoryBitModel matchFlag[16];
    HistoryBitModel repeatFlag[16];
    HistoryBitModel repeatZero[8];
    InlineFrequencyTree<3, kLzTreeMultiplier> repeatAfterLiteral;
    InlineFrequencyTree<3, kLzTreeMultiplier> repeatAfterMatch;
    GrowingFrequencyTree classTree;
    ObjectArray<LiteralModel> literal;
    ObjectArray<LengthModel> length;
    ObjectArray<GrowingFrequencyTree> part1Tree;
    ObjectArray<GrowingFrequencyTree> part2Tree;
    HistoryBitModel partFlag[LzParameters::MaxClasses];
};
