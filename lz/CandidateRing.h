#pragma once
// The look-ahead parser's record of what the match finder offered at each of
// the last 300 analysed positions: the longest match and up to two shorter,
// much closer ones, plus the one taken as the position's typical choice.
//
// Slot x mod 300 belongs to position x of the current input. The ring is
// never cleared: a slot beyond the end of a short input keeps whatever an
// earlier position, or an earlier input, left there, and Decide reads such
// slots. So the ring is an object of its own that the caller carries from
// one LZ encoder to the next, in the order of a single-threaded run (the
// method guess's sample encodes included).
//
// What that history can change:
//  - An encoder of an input of 300 bytes or more (normal or maximize mode)
//    analyses positions 0..299 in its constructor, writing every slot before
//    its first decision reads any, and sets filled. After it, nothing that
//    came before matters.
//  - An input of n < 300 bytes reads a slot at or past n in three places
//    only, and none can change a decision, because no candidate is longer
//    than the bytes left: Pref(c) of a repeat of length c, only when c < L
//    (a repeat that reaches the end is as long as any match); Pref(L) of a
//    match that reaches the end, and Pref(L + 1) of one that ends a byte
//    before it, where every test that reads them also needs a candidate at
//    pos + 1 or pos + 2 of L bytes or more (those hold at most L - 1). So a
//    short input codes the same bytes on any ring; a test checks that after
//    inputs of several kinds, and 20,000 random short inputs agreed when
//    this was written.
// A run of items may therefore be cut into tasks, each coded with a fresh
// ring of its own, and give the bytes of the single-threaded run. Carrying
// the ring keeps that true by construction for every task that starts with
// an LZ encode of 300 bytes or more, should a change to Decide ever make
// stale slots count. Quick mode does not use the ring.
#include <cstdint>

struct CandidateRing {
    static constexpr uint32_t SlotCount = 300;
    static constexpr uint32_t MaxCandidates = 3;
    // Inputs at least this long overwrite every slot before reading one.
    static constexpr uint32_t FreshFrom = SlotCount;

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

    Slot slots[SlotCount] = {};  // all zero when made
    // An encoder of FreshFrom or more bytes has written every slot.
    bool filled = false;
    // An encoder of fewer bytes was built on the ring before it was filled:
    // its decisions may have read slots that the encoders before it left.
    bool readUnfilled = false;
};
