#pragma once
// The look-ahead parser's record of what the match finder offered at each of
// the last 300 analysed positions: the longest match and up to two shorter,
// much closer ones, plus the one taken as the position's typical choice.
//
// The ring is process-wide and never cleared: slot x mod 300 belongs to
// position x of the current item, and a slot beyond the end of the input
// keeps whatever an earlier position (or an earlier item) left there. The
// parser's decisions read such slots, so keeping them is part of making the
// output reproducible.
#include <cstdint>

struct CandidateRing {
    static constexpr uint32_t SlotCount = 300;
    static constexpr uint32_t MaxCandidates = 3;

    struct Candidate {
        uint32_t length;
        uint32_t distance;
    };
    struct Slot {
        Candidate candidates[MaxCandidates];
        uint32_t count;      // valid candidates, 1..3
        uint32_t preferred;  // index of the position's typical choice
        const Candidate& Preferred() const { return candidates[preferred]; }
    };

    static Slot slots[SlotCount];  // all zero at program start
};
