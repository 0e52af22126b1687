#pragma once
// Which earlier positions are worth naming as a match source.
//
// One 16-bit entry per coded position, in a ring of sourceHistorySize
// (coverage + 300) entries indexed by position modulo that size. The low byte
// is 1 for a coded position, raised to L once the string starting there has
// been the source of a copy with L bytes still to go: a more recent copy of
// its first L bytes then exists, so no parser names it for a match of L bytes
// or fewer. The high byte is the length of the match whose copy started at
// that position (0 otherwise). Every entry is written when its position is
// coded, before any read can reach it.
//
// The offset inside a distance slot is coded among the candidate distances
// e .. e + n - 1 with weights from these entries: a candidate is eligible when
// its low byte is below the match length, and weighs 6 when its high byte
// equals the length (a match of exactly this length began there), else 1.
#include <cstdint>

#include "lz/LzWorkspace.h"

class SourceHistory {
public:
    // At most 256 candidates take part in one offset (total at most 1536).
    static constexpr uint32_t MaxCandidates = 256;

    // The ring comes from space (its old contents need no clearing: every
    // entry is written before it is read), or is allocated without one.
    explicit SourceHistory(uint32_t entries, LzWorkspace* space = nullptr);
    SourceHistory(const SourceHistory&) = delete;
    SourceHistory& operator=(const SourceHistory&) = delete;

    uint32_t Size() const { return size; }

    // Ring index of pos - back, for back <= pos and back <= Size().
    uint32_t Behind(uint32_t index, uint32_t back) const { return index >= back ? index - back : index + size - back; }

    // After coding len bytes at position pos (ring index index) with source
    // distance dist (dist < Size(); ignored for a literal).
    void Update(uint32_t index, uint32_t dist, uint32_t len) {
        if (len <= 1) {
            entries[index] = 1;
            return;
        }
        // Both walks run straight up to the ring end and go on from index 0.
        uint32_t run = size - index < len ? size - index : len;
        for (uint32_t k = 0; k < run; ++k) entries[index + k] = 1;
        for (uint32_t k = run; k < len; ++k) entries[k - run] = 1;
        entries[index] = static_cast<uint16_t>(len * 256 + 1);
        // Source byte k (k = 0 .. len - 2) has len - k bytes still to go.
        // Every index is visited once, so the order of the raises is free.
        const uint32_t s = Behind(index, dist + 1);
        const uint32_t count = len - 1;
        run = size - s < count ? size - s : count;
        Raise(entries + s, run, len);
        Raise(entries, count - run, len - run);
    }

    // Total weight of the n candidates (n <= MaxCandidates) whose sources
    // are the positions at ring indices first, first - 1, ... (wrapping from
    // 0 to the last entry), for a match of len bytes.
    uint32_t Total(uint32_t first, uint32_t n, uint32_t len) const {
        if (n <= first + 1) return SumWeights(entries + first + 1 - n, n, len);
        const uint32_t wrapped = n - first - 1;
        return SumWeights(entries, first + 1, len) + SumWeights(entries + size - wrapped, wrapped, len);
    }

    // Weight of candidate k of that walk: 0 (not eligible), 1 or 6.
    uint32_t WeightAt(uint32_t first, uint32_t k, uint32_t len) const { return WeightOf(entries[Behind(first, k)], len); }

    // The decoder's two passes over one offset's candidates, sharing one
    // read of the history. Weigh stores the weights of the n candidates of
    // the walk from first in w (w[n - 1 - k] is candidate k, so w follows
    // the ring forward and the pass vectorises) and returns their total.
    // w must hold MaxCandidates bytes.
    uint32_t Weigh(uint32_t first, uint32_t n, uint32_t len, uint8_t* w) const {
        if (n <= first + 1) return WeighRun(entries + first + 1 - n, n, len, w);
        const uint32_t wrapped = n - first - 1;
        return WeighRun(entries + size - wrapped, wrapped, len, w) + WeighRun(entries, first + 1, len, w + wrapped);
    }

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

    uint16_t Entry(uint32_t index) const { return entries[index]; }

private:
    // Sum of the weights of n consecutive entries (the walk's order does not
    // matter for a sum, so this runs forward and vectorises).
    static uint32_t SumWeights(const uint16_t* e, uint32_t n, uint32_t len);
    // The same sum, storing each weight in w.
    static uint32_t WeighRun(const uint16_t* e, uint32_t n, uint32_t len, uint8_t* w);

    // e[k] gets at least low byte top - k, its high byte kept.
    static void Raise(uint16_t* e, uint32_t n, uint32_t top) {
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t left = top - k;
            if ((e[k] & 0xFFu) < left) e[k] = static_cast<uint16_t>((e[k] & 0xFF00u) | left);
        }
    }

    // Branch-free, so the candidate walks compile to straight vector code.
    static uint8_t WeightOf(uint16_t entry, uint32_t len) {
        const uint32_t eligible = (entry & 0xFFu) < len;
        const uint32_t sameLength = (static_cast<uint32_t>(entry) >> 8) == len;
        return static_cast<uint8_t>(eligible * (1 + 5 * sameLength));
    }

    uint32_t size;
    LzBlock storage;
    uint16_t* entries;
};
