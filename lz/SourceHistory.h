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

#include "core/HeapBuffer.h"

class SourceHistory {
public:
    // At most 256 candidates take part in one offset (total at most 1536).
    static constexpr uint32_t MaxCandidates = 256;

    explicit SourceHistory(uint32_t entries);
    SourceHistory(const SourceHistory&) = delete;
    SourceHistory& operator=(const SourceHistory&) = delete;

    uint32_t Size() const { return size; }

    // Ring index of pos - back, for back <= pos and back <= Size().
    uint32_t Behind(uint32_t index, uint32_t back) const { return index >= back ? index - back : index + size - back; }

    // After coding len bytes at position pos (ring index index) with source
    // distance dist (dist < Size(); ignored for a literal).
    void Update(uint32_t index, uint32_t dist, uint32_t len) {
        uint32_t i = index;
        for (uint32_t k = 0; k < len; ++k) {
            entries[i] = 1;
            if (++i == size) i = 0;
        }
        if (len < 2) return;
        entries[index] = static_cast<uint16_t>(len * 256 + 1);
        // Source byte k (k = 0 .. len - 2) has len - k bytes still to go.
        uint32_t s = Behind(index, dist + 1);
        for (uint32_t left = len; left >= 2; --left) {
            const uint16_t e = entries[s];
            if ((e & 0xFF) < left) entries[s] = static_cast<uint16_t>((e & 0xFF00) | left);
            if (++s == size) s = 0;
        }
    }

    // Weighs the n candidates (n <= MaxCandidates) whose sources are the
    // positions at ring indices first, first - 1, ... (wrapping from 0 to the
    // last entry) for a match of len bytes; weights[k] receives 0, 1 or 6.
    // Returns the total.
    uint32_t Weigh(uint32_t first, uint32_t n, uint32_t len, uint8_t* weights) const {
        uint32_t total = 0;
        uint32_t k = 0;
        // Two straight runs: down to index 0, then down from the last entry.
        uint32_t run = first + 1 < n ? first + 1 : n;
        const uint16_t* e = entries + first;
        for (; k < run; ++k, --e) total += weights[k] = WeightOf(*e, len);
        e = entries + size - 1;
        for (; k < n; ++k, --e) total += weights[k] = WeightOf(*e, len);
        return total;
    }

    uint16_t Entry(uint32_t index) const { return entries[index]; }

private:
    static uint8_t WeightOf(uint16_t entry, uint32_t len) {
        if ((entry & 0xFFu) >= len) return 0;
        return (entry >> 8) == len ? 6 : 1;
    }

    uint32_t size;
    TTHeapBuffer storage;
    uint16_t* entries;
};
