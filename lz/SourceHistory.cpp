#include "lz/SourceHistory.h"

SourceHistory::SourceHistory(uint32_t n)
    : size(n), storage(static_cast<size_t>(n) * sizeof(uint16_t)), entries(reinterpret_cast<uint16_t*>(storage.Get())) {}
