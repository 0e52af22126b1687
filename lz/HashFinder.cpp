#include "lz/HashFinder.h"

#include <cstring>

HashFinder::HashFinder(InputWindow& w, uint32_t reach, LzWorkspace* space)
    : window(w),
      coverage(reach),
      storage(space, LzWorkspace::HashTable, TableSize * sizeof(uint32_t)),
      table(reinterpret_cast<uint32_t*>(storage.Get())),
      lastLookup(w.Size() > HashLength ? w.Size() - HashLength : 0) {
    for (uint32_t i = 0; i < TableSize; ++i) table[i] = Empty;
    // The hash of the first nine bytes, shifted so that the first rolling
    // update (which drops no byte) yields the hash of position 0.
    h = 0;
    for (uint32_t i = 0; i + 1 < HashLength; ++i) h ^= static_cast<uint32_t>(window.ByteAt(static_cast<int32_t>(i))) << (8 - i);
    hOld = h;
}

LzChoice HashFinder::FindAndInsert() {
    const uint32_t p = window.Position();
    if (p >= lastLookup) return {1, 0};
    const uint8_t* data = window.Data();
    const uint32_t ring = window.RingSize();
    const uint32_t cur = window.Cur();
    if (p > 0) h ^= static_cast<uint32_t>(data[cur == 0 ? ring - 1 : cur - 1]) << 9;
    h = ((h << 1) & (TableSize - 1)) ^ data[cur + HashLength - 1];
    const uint32_t q = table[h];
    table[h] = cur;
    // Both strings may be read straight through the mirror tail.
    if (q == Empty || std::memcmp(data + q, data + cur, HashLength) != 0) return {1, 0};
    return {HashLength, (ring + cur - q - 1) % ring};
}

void HashFinder::RemoveOld() {
    const uint32_t ring = window.RingSize();
    const uint32_t cur = window.Cur();
    if (!removing) {
        if (cur != coverage) return;
        removing = true;  // position 0 leaves at this very call
    }
    const uint8_t* data = window.Data();
    const uint32_t r = cur >= coverage ? cur - coverage : cur + ring - coverage;
    if (hOldStarted) hOld ^= static_cast<uint32_t>(data[r == 0 ? ring - 1 : r - 1]) << 9;
    hOldStarted = true;
    hOld = ((hOld << 1) & (TableSize - 1)) ^ data[r + HashLength - 1];
    if (table[hOld] == r) table[hOld] = Empty;
}
