/*
 * Keeps one reusable heap block per part; a request that outgrows it replaces the block, ending
 * earlier pointers and contents.
 */
#include "lz/LzWorkspace.h"

#include <cstring>

uint8_t* LzWorkspace::Block(Part part, size_t bytes) {
    Entry& e = entries[part];
    if (!e.buffer || e.size < bytes) {
        e.buffer.reset();  // the old block goes before the new one is taken
        // If the allocation below throws, the entry stays validly empty and a later call tries
        // again.
        e.size = 0;
        e.buffer = std::make_unique<TTHeapBuffer>(bytes);
        e.size = bytes;
    }
    return e.buffer->Get();
}

bool LzWorkspace::IsZero(Part part) const {
    const Entry& e = entries[part];
    // Without a buffer the size is 0, so the null pointer is not followed.
    for (size_t i = 0; i < e.size; ++i)
        if (e.buffer->Get()[i] != 0) return false;
    return true;
}

void LzWorkspace::Fill(uint8_t value) {
    for (uint32_t p = 0; p < PartCount; ++p)
        if (p != TriePresent && entries[p].buffer) std::memset(entries[p].buffer->Get(), value, entries[p].size);
}
