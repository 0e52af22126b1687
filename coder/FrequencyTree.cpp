#include "coder/FrequencyTree.h"

FrequencyTree::FrequencyTree(uint32_t size, uint32_t multiplier)
    : storage(std::make_unique<TTHeapBuffer>(4 * static_cast<size_t>(size))),
      counts(reinterpret_cast<uint16_t*>(storage->Get())),
      countLimit(static_cast<uint16_t>(size * multiplier)),
      n(size) {
    StartCounts();
}

FrequencyTree::FrequencyTree(uint32_t size, uint32_t multiplier, uint16_t* provided)
    : counts(provided), countLimit(static_cast<uint16_t>(size * multiplier)), n(size) {
    StartCounts();
}

void FrequencyTree::StartCounts() {
    counts[0] = 0;
    for (uint32_t s = 0; s < n; ++s) counts[n + s] = 1;
    FrequencyTree::Rebuild();
}

void FrequencyTree::Rebuild() {
    for (uint32_t i = n; i-- > 1;) counts[i] = static_cast<uint16_t>(counts[2 * i] + counts[2 * i + 1]);
}

void FrequencyTree::Halve() {
    for (uint32_t s = 0; s < n; ++s) counts[n + s] = static_cast<uint16_t>((counts[n + s] + 1) >> 1);
    FrequencyTree::Rebuild();
}

GrowingFrequencyTree::GrowingFrequencyTree(uint32_t size, uint32_t multiplier) : FrequencyTree(size, multiplier) {
    for (uint32_t s = 0; s < n; ++s) counts[n + s] = 0;
    Rebuild();
}

void GrowingFrequencyTree::Rebuild() {
    FrequencyTree::Rebuild();
    countLimit = static_cast<uint16_t>(12 * activeCount);
}

void GrowingFrequencyTree::Halve() {
    for (uint32_t s = 0; s < n; ++s) counts[n + s] = static_cast<uint16_t>((counts[n + s] + 1) >> 1);
    Rebuild();
}

void GrowingFrequencyTree::Activate(uint32_t k) {
    for (uint32_t s = activeCount; s < k; ++s) counts[n + s] = 1;
    activeCount = k;
    Rebuild();
}
