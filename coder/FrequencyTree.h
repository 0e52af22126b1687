#pragma once
// Adaptive frequency models for small alphabets; every coding call names the
// arithmetic coder it codes through (see coder/BitModel.h).
//
// Counts live in an implicit binary tree (heap layout): counts[0] is always
// 0, counts[1] is the total, inner node i (1 <= i < n) holds
// counts[2i] + counts[2i+1], and symbol s is the leaf n + s. For n not a
// power of two the leaves lie at two depths, and the intervals of the symbols
// on the coding line follow the left-to-right order of the leaves in that
// tree, not the symbol numbers (a fresh 3-symbol tree puts symbol 1 first,
// then 2, then 0). Coding one symbol adds 1 to every node on its leaf-to-root
// path, the same in both directions, so encoder and decoder models agree.
#include <cassert>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "coder/ArithmeticCoder.h"
#include "core/HeapBuffer.h"

namespace coderdetail {

// The tree operations over counts[0..2n), shared by every tree class: the
// trees differ only in where the counts live and whether n is a constant.

// Codes leaf s with the current counts, then adds 1 along its path.
template <class Encoder, class Count>
QEL_CODER_INLINE void EncodeLeaf(Encoder& coder, Count* counts, uint32_t n, uint32_t s) {
    assert(s < n);
    uint32_t total = counts[1];
    uint32_t freq = counts[n + s];
    uint32_t cumLow = 0;
    // Right children add their left sibling; at the root counts[0] adds 0.
    for (uint32_t i = n + s; i >= 1; i >>= 1) {
        if (i & 1) cumLow += counts[i - 1];
        ++counts[i];
    }
    coder.Encode(cumLow, cumLow + freq, total);
}

template <class Decoder, class Count>
QEL_CODER_INLINE uint32_t DecodeLeaf(Decoder& coder, Count* counts, uint32_t n) {
    uint32_t total = counts[1]++;
    uint32_t t = coder.GetCumFreq(total);
    uint32_t remaining = t;
    uint32_t i = 1;
    // Go left only while the left count is greater than what remains, so a
    // target on a boundary belongs to the right-hand symbol. Since
    // remaining < counts[i] all the way down, no zero-count leaf is reached.
    // The step is branch-free: which child wins is data, not a pattern.
    while (i < n) {
        uint32_t left = 2 * i;
        uint32_t leftCount = counts[left];
        uint32_t right = leftCount <= remaining ? 1u : 0u;
        remaining -= leftCount & (0u - right);
        i = left + right;
        ++counts[i];
    }
    uint32_t cumLow = t - remaining;
    coder.Decode(cumLow, cumLow + counts[i] - 1u, total);
    return i - n;
}

// Recomputes inner nodes n-1 down to 1 from their children.
template <class Count>
inline void RebuildCounts(Count* counts, uint32_t n) {
    for (uint32_t i = n; i-- > 1;) counts[i] = static_cast<Count>(counts[2 * i] + counts[2 * i + 1]);
}

// Every leaf becomes (count + 1) >> 1, so no nonzero count drops to 0.
template <class Count>
inline void HalveLeaves(Count* counts, uint32_t n) {
    for (uint32_t s = 0; s < n; ++s) counts[n + s] = static_cast<Count>((counts[n + s] + 1) >> 1);
}

}  // namespace coderdetail

class FrequencyTree {
public:
    // Alphabet of n symbols, all with count 1; halved when the total reaches
    // n * multiplier. Allocation failure raises TTMemoryException.
    FrequencyTree(uint32_t n, uint32_t multiplier);
    FrequencyTree(const FrequencyTree&) = delete;
    FrequencyTree& operator=(const FrequencyTree&) = delete;

    template <class Encoder>
    inline void EncodeSymbol(Encoder& coder, uint32_t s) {
        coderdetail::EncodeLeaf(coder, counts, n, s);
        if (counts[1] >= countLimit) Halve();
    }
    template <class Decoder>
    inline uint32_t DecodeSymbol(Decoder& coder) {
        uint32_t s = coderdetail::DecodeLeaf(coder, counts, n);
        if (counts[1] >= countLimit) Halve();
        return s;
    }

    // Recomputes inner nodes n-1 down to 1 from their children.
    void Rebuild();
    // Every leaf becomes (count + 1) >> 1, so no nonzero count drops to 0.
    void Halve();

    uint16_t Count(uint32_t s) const { return counts[n + s]; }
    uint16_t Total() const { return counts[1]; }
    uint16_t CountLimit() const { return countLimit; }
    uint32_t Size() const { return n; }

protected:
    // Every leaf count 1, the inner nodes summed from them.
    void StartCounts();

    TTHeapBuffer storage;
    uint16_t* counts;
    uint16_t countLimit;
    uint32_t n;
};

// An alphabet of at most n symbols of which only the first activeCount have
// counts; leaves at or beyond activeCount hold 0. countLimit is always
// 12 * activeCount. Coding calls name the number of symbols now possible,
// which only grows.
class GrowingFrequencyTree : public FrequencyTree {
public:
    GrowingFrequencyTree(uint32_t n, uint32_t multiplier);

    template <class Encoder>
    inline void EncodeSymbol(Encoder& coder, uint32_t s) {
        EncodeSymbol(coder, s, n);
    }
    template <class Decoder>
    inline uint32_t DecodeSymbol(Decoder& coder) {
        return DecodeSymbol(coder, n);
    }
    // activeCount <= k <= n, s < k.
    template <class Encoder>
    inline void EncodeSymbol(Encoder& coder, uint32_t s, uint32_t k) {
        assert(k <= n && s < k && activeCount <= k);
        Widen(k);
        coderdetail::EncodeLeaf(coder, counts, n, s);
        if (counts[1] >= countLimit) Halve();
    }
    template <class Decoder>
    QEL_CODER_INLINE uint32_t DecodeSymbol(Decoder& coder, uint32_t k) {
        assert(k <= n && activeCount <= k);
        Widen(k);
        uint32_t s = coderdetail::DecodeLeaf(coder, counts, n);
        if (counts[1] >= countLimit) Halve();
        return s;
    }

    void Rebuild();
    void Halve();

    uint32_t ActiveCount() const { return activeCount; }

private:
    inline void Widen(uint32_t k) {
        if (k != activeCount) Activate(k);
    }
    void Activate(uint32_t k);

    uint32_t activeCount = 0;
};

// A FrequencyTree of N symbols, all of it inside the object (2 * N counts,
// nothing else), so that an array of them is one block and a tree is one
// cache line or less. Codes exactly as FrequencyTree(N, Multiplier); with N
// a constant the tree walks unroll. No count passes the limit N * Multiplier
// (the total is halved on reaching it), so below 256 a count is one byte.
template <uint32_t N, uint32_t Multiplier>
class InlineFrequencyTree {
public:
    static_assert(N >= 2 && N * Multiplier < 0x10000);

    InlineFrequencyTree() {
        for (uint32_t s = 0; s < N; ++s) counts[N + s] = 1;
        coderdetail::RebuildCounts(counts, N);
    }
    InlineFrequencyTree(const InlineFrequencyTree&) = delete;
    InlineFrequencyTree& operator=(const InlineFrequencyTree&) = delete;

    template <class Encoder>
    inline void EncodeSymbol(Encoder& coder, uint32_t s) {
        coderdetail::EncodeLeaf(coder, counts, N, s);
        if (counts[1] >= N * Multiplier) Halve();
    }
    template <class Decoder>
    QEL_CODER_INLINE uint32_t DecodeSymbol(Decoder& coder) {
        uint32_t s = coderdetail::DecodeLeaf(coder, counts, N);
        if (counts[1] >= N * Multiplier) Halve();
        return s;
    }

    void Halve() {
        coderdetail::HalveLeaves(counts, N);
        coderdetail::RebuildCounts(counts, N);
    }

    uint16_t Count(uint32_t s) const { return counts[N + s]; }
    uint16_t Total() const { return counts[1]; }
    uint16_t CountLimit() const { return N * Multiplier; }
    uint32_t Size() const { return N; }

private:
    using Counter = std::conditional_t<(N * Multiplier < 0x100), uint8_t, uint16_t>;
    Counter counts[2 * N] = {};  // counts[0] stays 0
};
