#pragma once
// The coding state of one LZ encoder or decoder: both keep identical copies
// and move them through identical steps. The look-ahead parser reads the
// encoder's repeat ring to weigh repeat matches.
#include <cstdint>

struct LzCodingState {
    uint32_t state = 0;           // 0..7, moves through LzParameters::After*
    bool prevMatch = false;       // last symbol was a match shorter than 252
    uint32_t literalContext = 0;  // 0..135, selects the literal model
    // The four most recent distances. repeatRing[(ri - 1) & 3] is the most
    // recent, repeatRing[ri] the oldest and the next one to be overwritten.
    uint32_t repeatRing[4] = {3, 2, 1, 0};
    uint32_t ri = 0;
};
