#pragma once
// Which earlier positions are worth naming as a match source.
//
// For every coded position, in a ring of sourceHistorySize (coverage + 300)
// positions indexed by position modulo that size, two facts:
//
// - its level, one byte: 1 for a coded position, raised to L once the string
//   starting there has been the source of a copy with L bytes still to go (a
//   more recent copy of its first L bytes then exists, so no parser names it
//   for a match of L bytes or fewer); at most 252;
// - whether a symbol (a literal or a match) starts there, one bit.
//
// The offset inside a distance slot is coded among the candidate distances
// e .. e + n - 1 with weights from the ring: a candidate is eligible when its
// level is below the match length, and weighs 6 when a match of exactly this
// length began there, else 1. That second fact is the distance from a start
// to the next start: the match of len bytes that began at i is the start bits
// i and i + len with none in between. Update keeps the bits of all positions
// up to the current one right: it clears the bits inside the symbol and sets
// the bit after it, the start of the next, not yet coded symbol. A candidate
// whose next start would lie beyond the current position therefore meets the
// current position's bit first and never weighs 6, as a match still being
// coded cannot have begun there. Every distance is below coverage and the
// ring holds 300 more positions, so the bit after a symbol never lands on a
// position still in reach.
//
// Every level is written when its position is coded, before any read can
// reach it; the start bit of position 0 is set at construction. The first
// MirrorBits start bits are repeated past the ring end, so the bits that
// follow a run of candidates up to the ring end read on without wrapping.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lz/LzWorkspace.h"

class SourceHistory {
public:
    // At most 256 candidates take part in one offset (total at most 1536).
    static constexpr uint32_t MaxCandidates = 256;
    // Longest match; a candidate's next start lies at most this far on.
    static constexpr uint32_t MaxLength = 252;

    // The ring comes from space (its old contents need no clearing), or is
    // allocated without one.
    explicit SourceHistory(uint32_t entries, LzWorkspace* space = nullptr);
    SourceHistory(const SourceHistory&) = delete;
    SourceHistory& operator=(const SourceHistory&) = delete;

    uint32_t Size() const { return size; }

    // Bytes of the ring: the levels, then the start bits.
    static size_t StorageBytes(uint32_t entries) { return LevelBytes(entries) + WordCount(entries) * sizeof(uint64_t); }

    // Ring index of pos - back, for back <= pos and back <= Size().
    uint32_t Behind(uint32_t index, uint32_t back) const { return index >= back ? index - back : index + size - back; }

    // After coding len bytes at position pos (ring index index) with source
    // distance dist (dist < Size(); ignored for a literal).
    void Update(uint32_t index, uint32_t dist, uint32_t len) {
        if (len <= 1) {
            levels[index] = 1;
            SetStart(index + 1 == size ? 0 : index + 1);
            return;
        }
        // Both walks run straight up to the ring end and go on from index 0.
        uint32_t run = size - index < len ? size - index : len;
        Fill(levels + index, run);
        Fill(levels, len - run);
        MarkMatch(index, len);
        // Source byte k (k = 0 .. len - 2) has len - k bytes still to go.
        // Every index is visited once, so the order of the raises is free.
        const uint32_t s = Behind(index, dist + 1);
        const uint32_t count = len - 1;
        run = size - s < count ? size - s : count;
        Raise(levels + s, run, len);
        Raise(levels, count - run, len - run);
    }

    // The decoder's two passes over one offset's candidates, sharing one
    // read of the history. Weigh stores the weights of the n candidates
    // (n <= MaxCandidates) whose sources are the positions at ring indices
    // first, first - 1, ... (wrapping from 0 to the last entry), for a match
    // of len bytes, in w (w[n - 1 - k] is candidate k, so w follows the ring
    // forward and the pass vectorises) and returns their total. w must hold
    // MaxCandidates bytes.
    uint32_t Weigh(uint32_t first, uint32_t n, uint32_t len, uint8_t* w) const {
        if (n <= first + 1) return WeighRun(first + 1 - n, n, len, w);
        const uint32_t wrapped = n - first - 1;
        return WeighRun(size - wrapped, wrapped, len, w) + WeighRun(0, first + 1, len, w + wrapped);
    }

    // Total weight of those n candidates.
    uint32_t Total(uint32_t first, uint32_t n, uint32_t len) const {
        uint8_t w[MaxCandidates];
        return Weigh(first, n, len, w);
    }

    // Weight of candidate k of that walk: 0 (not eligible), 1 or 6, found
    // one bit at a time.
    uint32_t WeightAt(uint32_t first, uint32_t k, uint32_t len) const;

    // The candidate whose weight interval holds t (t below the total of the
    // weights w[0 .. n - 1] that Weigh stored): the first k whose running
    // sum exceeds t. Sets cumHigh to that sum and weight to k's weight.
    static uint32_t Locate(const uint8_t* w, uint32_t n, uint32_t t, uint32_t& cumHigh, uint32_t& weight);

    // Weigh and Locate in one.
    uint32_t Find(uint32_t first, uint32_t n, uint32_t len, uint32_t t, uint32_t& cumHigh) const {
        uint8_t w[MaxCandidates];
        uint32_t weight;
        Weigh(first, n, len, w);
        return Locate(w, n, t, cumHigh, weight);
    }

    // The level of the position at ring index index.
    uint8_t Level(uint32_t index) const { return levels[index]; }

    // The position's facts as one 16-bit entry, for inspection: the level in
    // the low byte, in the high byte the length of the match that began there
    // (0 for a literal or a position inside a symbol). Right for every
    // position whose symbol has been coded.
    uint16_t Entry(uint32_t index) const;

private:
    static constexpr uint32_t MirrorBits = 256;
    static_assert(MirrorBits > MaxLength, "the bits after a run up to the ring end must be mirrored");

    // Sixteen spare bytes past the ring end take the overrun of the
    // sixteen-byte stores.
    static size_t LevelBytes(uint32_t entries) { return (static_cast<size_t>(entries) + 16 + 63) & ~static_cast<size_t>(63); }
    // Spare words: the weighing reads whole words past the last bit it
    // needs.
    static size_t WordCount(uint32_t entries) { return (static_cast<size_t>(entries) + MirrorBits + 63) / 64 + 8; }

    bool IsStart(uint32_t bit) const { return (starts[bit >> 6] >> (bit & 63)) & 1; }
    // Sets the start bit of ring index i (and its mirror).
    void SetStart(uint32_t i) {
        starts[i >> 6] |= uint64_t{1} << (i & 63);
        if (i < MirrorBits) {
            const uint32_t m = i + size;
            starts[m >> 6] |= uint64_t{1} << (m & 63);
        }
    }
    // Clears the start bits inside the match of len (>= 2) bytes at ring
    // index index and sets the one after it.
    void MarkMatch(uint32_t index, uint32_t len) {
        const uint32_t from = index + 1;
        const uint32_t next = index + len;
        if (next < size && index >= MirrorBits) {
            // Neither across the ring end nor in the mirrored bits: one or
            // a few words.
            const uint32_t w0 = from >> 6;
            const uint32_t w1 = next >> 6;
            const uint64_t bit = uint64_t{1} << (next & 63);
            if (w0 == w1) {
                starts[w0] = (starts[w0] & ~((~uint64_t{0} << (from & 63)) & (bit - 1))) | bit;
                return;
            }
            starts[w0] &= ~(~uint64_t{0} << (from & 63));
            for (uint32_t w = w0 + 1; w < w1; ++w) starts[w] = 0;
            starts[w1] = (starts[w1] & ~(bit - 1)) | bit;
            return;
        }
        ClearStarts(from == size ? 0 : from, len - 1);
        SetStart(next >= size ? next - size : next);
    }
    // Clears the start bits of count (< Size()) ring indices from i on.
    void ClearStarts(uint32_t i, uint32_t count);
    // Clears bits from .. from + count - 1 of the bit array, no ring wrap.
    void ClearBits(uint32_t from, uint32_t count);

    // Weights of the n candidates at ring indices a .. a + n - 1 (no wrap)
    // into w, forward; returns their sum.
    uint32_t WeighRun(uint32_t a, uint32_t n, uint32_t len, uint8_t* w) const;

#if defined(__SSE2__)
    // Sixteen levels a store, so that the loops end after a fixed number of
    // steps for all lengths up to 16 and do not mispredict their ends. The
    // stores run on up to 15 bytes past the n asked for: those are the ring
    // positions just ahead of the symbol, the oldest ones, beyond every
    // distance (the ring holds 300 positions more than coverage), or the
    // spare bytes past the ring end. Each is written when its position is
    // coded, before it can be read.
    static void Fill(uint8_t* e, uint32_t n) {
        const __m128i one = _mm_set1_epi8(1);
        for (uint32_t k = 0; k < n; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(e + k), one);
    }
    // e[k] gets at least level top - k, sixteen at a time. Past n the level
    // asked for is 1 (k = n) or none (saturated to 0): a position of the
    // current match or a coded one holds 1 or more already, and any other
    // byte is left as it is.
    static void Raise(uint8_t* e, uint32_t n, uint32_t top) {
        const __m128i steps = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        __m128i left = _mm_subs_epu8(_mm_set1_epi8(static_cast<char>(top)), steps);
        const __m128i sixteen = _mm_set1_epi8(16);
        for (uint32_t k = 0; k < n; k += 16) {
            __m128i* p = reinterpret_cast<__m128i*>(e + k);
            _mm_storeu_si128(p, _mm_max_epu8(_mm_loadu_si128(p), left));
            left = _mm_subs_epu8(left, sixteen);
        }
    }
#else
    static void Fill(uint8_t* e, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) e[k] = 1;
    }
    // e[k] gets at least level top - k.
    static void Raise(uint8_t* e, uint32_t n, uint32_t top) {
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t left = static_cast<uint8_t>(top - k);
            if (e[k] < left) e[k] = left;
        }
    }
#endif

    uint32_t size;
    LzBlock storage;
    uint8_t* levels;
    uint64_t* starts;
};
