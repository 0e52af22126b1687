#include "lz/SourceHistory.h"

SourceHistory::SourceHistory(uint32_t n)
    : size(n), storage(static_cast<size_t>(n) * sizeof(uint16_t)), entries(reinterpret_cast<uint16_t*>(storage.Get())) {}

// The weight sums are the inner loop of every offset; let GCC vectorise them
// at -O2 as well (other compilers do so by default).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
uint32_t SourceHistory::SumWeights(const uint16_t* e, uint32_t n, uint32_t len) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += WeightOf(e[i], len);
    return total;
}
