#pragma once
// The look-ahead parser's record of what the match finder offered at each of
// the last 300 analysed positions: the longest match and up to two shorter,
// much closer ones, plus the one taken as the position's typical choice.
//
// Slot x mod 300 belongs to position x of the current input. The ring is
// never cleared: a slot beyond the end of a short input keeps whatever an
// earlier position, or an earlier input, left there, and the parser's
// decisions read such slots. So the ring is an object of its own that the
// caller carries from one LZ encoder to the next, in the order of a
// single-threaded run (the method guess's sample encodes included), and the
// archive bytes depend on that order.
//
// Where that history stops mattering: an encoder of an input of 300 bytes or
// more (normal or maximize mode) analyses positions 0..299 in its
// constructor, writing every slot before its first decision reads any, and
// sets filled. From then on the ring's contents depend only on that encoder
// and the ones after it. A run of items may therefore be cut into tasks,
// each coded with a fresh (zeroed) ring of its own, and give the bytes of
// the single-threaded run, as long as every task's ring is filled before any
// encoder reads a slot it did not write: the run's first task meets the same
// zeroed ring as the single-threaded run, and every other task must start
// with an item whose first encode is an LZ encode of 300 bytes or more. That
// holds for an item of 300 bytes or more when the method guess is on (its
// sample, min(size, 10240) bytes, is coded with method 2 first) or when the
// method chain starts with an LZ method (2, 3, 4, 9). It does NOT hold when
// the chain starts with method 0, 1, 5 or 6: such an item may never reach an
// LZ encoder, and a later short item that falls back to method 2 then reads
// slots left by whichever LZ encode came before. A task can tell: an LZ
// encoder built on an unfilled ring of a task that is not the run's first
// may differ from the single-threaded run. Quick mode does not use the ring.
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
};
