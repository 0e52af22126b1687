#pragma once
// The coding state shared by the LZ encoder and decoder: one record per
// process, reset by every LZ coder construction. Only one LZ coder lives at a
// time. The look-ahead parser reads the repeat ring to weigh repeat matches.
#include <cstdint>

struct LzCodingState {
    static inline uint32_t state = 0;           // 0..7, moves through LzParameters::After*
    static inline bool prevMatch = false;       // last symbol was a match shorter than 252
    static inline uint32_t literalContext = 0;  // 0..135, selects the literal model
    // The four most recent distances. R[(ri - 1) & 3] is the most recent,
    // R[ri] the oldest and the next one to be overwritten.
    static inline uint32_t repeatRing[4] = {3, 2, 1, 0};
    static inline uint32_t ri = 0;

    static void Reset() {
        state = 0;
        prevMatch = false;
        literalContext = 0;
        repeatRing[0] = 3;
        repeatRing[1] = 2;
        repeatRing[2] = 1;
        repeatRing[3] = 0;
        ri = 0;
    }
};
