/*
 * Symbol counts are the leaves counts[n] to counts[2n - 1] of one array, and every bulk edit of
 * them here ends in a Rebuild.
 */
#include "coder/FrequencyTree.h"

// Four bytes per symbol give 2n 16-bit counts; size * multiplier must stay below 65536 to fit
// countLimit.
FrequencyTree::FrequencyTree(uint32_t size, uint32_t multiplier)
    : storage(4 * static_cast<size_t>(size)),
      counts(reinterpret_cast<uint16_t*>(storage.Get())),
      countLimit(static_cast<uint16_t>(size * multiplier)),
      n(size) {
    StartCounts();
}

void FrequencyTree::StartCounts() {
    counts[0] = 0;
    for (uint32_t s = 0; s < n; ++s) counts[n + s] = 1;
    FrequencyTree::Rebuild();
}

void FrequencyTree::Rebuild() { coderdetail::RebuildCounts(counts, n); }

void FrequencyTree::Halve() {
    coderdetail::HalveLeaves(counts, n);
    FrequencyTree::Rebuild();
}

GrowingFrequencyTree::GrowingFrequencyTree(uint32_t size, uint32_t multiplier) : FrequencyTree(size, multiplier) {
    for (uint32_t s = 0; s < n; ++s) counts[n + s] = 0;
    Rebuild();
}

void GrowingFrequencyTree::Rebuild() {
    FrequencyTree::Rebuild();
    // The limit follows the active symbols, so 20 of them give 240; Activate therefore sets
    // activeCount before rebuilding.
    countLimit = static_cast<uint16_t>(12 * activeCount);
}

void GrowingFrequencyTree::Halve() {
    coderdetail::HalveLeaves(counts, n);
    Rebuild();
}

void GrowingFrequencyTree::Activate(uint32_t k) {
    // Symbols already active keep their counts: going from 3 to 5 sets only leaves 3 and 4.
    for (uint32_t s = activeCount; s < k; ++s) counts[n + s] = 1;
    activeCount = k;
    Rebuild();
}
