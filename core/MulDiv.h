#pragma once
#include <cstdint>

// (a * c) / b with a 64-bit product and unsigned division. A zero b gives 0
// and a quotient that does not fit 32 bits gives 0xFFFFFFFF, instead of a
// division fault or a wrapped value.
inline uint32_t MulDiv32(uint32_t a, uint32_t b, uint32_t c) {
    if (b == 0) return 0;
    uint64_t q = static_cast<uint64_t>(a) * c / b;
    return q > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(q);
}
