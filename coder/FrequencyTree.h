#pragma once
// Adaptive frequency models for small alphabets; every coding call names the
// arithmetic coder it codes through.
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

#include "coder/ArithmeticCoder.h"
#include "core/HeapBuffer.h"

class FrequencyTree {
public:
    // Alphabet of n symbols, all with count 1; halved when the total reaches
    // n * multiplier. Allocation failure raises TTMemoryException.
    FrequencyTree(uint32_t n, uint32_t multiplier);
    FrequencyTree(const FrequencyTree&) = delete;
    FrequencyTree& operator=(const FrequencyTree&) = delete;

    inline void EncodeSymbol(ArithmeticEncoder& coder, uint32_t s);
    inline uint32_t DecodeSymbol(ArithmeticDecoder& coder);

    // Recomputes inner nodes n-1 down to 1 from their children.
    void Rebuild();
    // Every leaf becomes (count + 1) >> 1, so no nonzero count drops to 0.
    void Halve();

    uint16_t Count(uint32_t s) const { return counts[n + s]; }
    uint16_t Total() const { return counts[1]; }
    uint16_t CountLimit() const { return countLimit; }
    uint32_t Size() const { return n; }

protected:
    // The same tree over counts the caller provides (2 * n entries that
    // outlive the tree) instead of a heap block of its own.
    FrequencyTree(uint32_t n, uint32_t multiplier, uint16_t* counts);

    // Codes leaf s with the current counts, then adds 1 along its path.
    inline void EncodeLeaf(ArithmeticEncoder& coder, uint32_t s);
    inline uint32_t DecodeLeaf(ArithmeticDecoder& coder);

    // Every leaf count 1, the inner nodes summed from them.
    void StartCounts();

    std::unique_ptr<TTHeapBuffer> storage;  // null when the caller provides the counts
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

    inline void EncodeSymbol(ArithmeticEncoder& coder, uint32_t s) { EncodeSymbol(coder, s, n); }
    inline uint32_t DecodeSymbol(ArithmeticDecoder& coder) { return DecodeSymbol(coder, n); }
    // activeCount <= k <= n, s < k.
    inline void EncodeSymbol(ArithmeticEncoder& coder, uint32_t s, uint32_t k);
    inline uint32_t DecodeSymbol(ArithmeticDecoder& coder, uint32_t k);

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

namespace coderdetail {
template <uint32_t N>
struct InlineCounts {
    uint16_t inlineCounts[2 * N] = {};
};
}  // namespace coderdetail

// A FrequencyTree of N symbols whose counts live inside the object, so that
// an array of them is one allocation instead of one per tree. Codes exactly
// as FrequencyTree(N, Multiplier).
template <uint32_t N, uint32_t Multiplier>
class InlineFrequencyTree : private coderdetail::InlineCounts<N>, public FrequencyTree {
public:
    InlineFrequencyTree() : FrequencyTree(N, Multiplier, this->inlineCounts) {}
};

inline void FrequencyTree::EncodeLeaf(ArithmeticEncoder& coder, uint32_t s) {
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

inline uint32_t FrequencyTree::DecodeLeaf(ArithmeticDecoder& coder) {
    uint32_t total = counts[1]++;
    uint32_t t = coder.GetCumFreq(total);
    uint32_t remaining = t;
    uint32_t i = 1;
    // Go left only while the left count is greater than what remains, so a
    // target on a boundary belongs to the right-hand symbol. Since
    // remaining < counts[i] all the way down, no zero-count leaf is reached.
    while (i < n) {
        uint32_t left = 2 * i;
        if (counts[left] > remaining) {
            i = left;
        } else {
            remaining -= counts[left];
            i = left + 1;
        }
        ++counts[i];
    }
    uint32_t cumLow = t - remaining;
    coder.Decode(cumLow, cumLow + counts[i] - 1u, total);
    return i - n;
}

inline void FrequencyTree::EncodeSymbol(ArithmeticEncoder& coder, uint32_t s) {
    EncodeLeaf(coder, s);
    if (counts[1] >= countLimit) Halve();
}

inline uint32_t FrequencyTree::DecodeSymbol(ArithmeticDecoder& coder) {
    uint32_t s = DecodeLeaf(coder);
    if (counts[1] >= countLimit) Halve();
    return s;
}

inline void GrowingFrequencyTree::EncodeSymbol(ArithmeticEncoder& coder, uint32_t s, uint32_t k) {
    assert(k <= n && s < k && activeCount <= k);
    Widen(k);
    EncodeLeaf(coder, s);
    if (counts[1] >= countLimit) Halve();
}

inline uint32_t GrowingFrequencyTree::DecodeSymbol(ArithmeticDecoder& coder, uint32_t k) {
    assert(k <= n && activeCount <= k);
    Widen(k);
    uint32_t s = DecodeLeaf(coder);
    if (counts[1] >= countLimit) Halve();
    return s;
}
