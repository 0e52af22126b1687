#pragma once
// Quick-mode match finder: a single-probe hash table over 10-byte strings.
//
// The table holds, for each 17-bit hash value, the ring index of the newest
// position whose 10 bytes hash there. A position is matched only against that
// one entry, and only when all 10 bytes are equal; since equal strings hash
// equally, a match found is always the most recent occurrence of the 10 bytes.
// Entries leave when they fall out of the dictionary reach (RemoveOld), so no
// distance reaches coverage.
#include <cstdint>

#include "lz/LzWorkspace.h"
#include "lz/InputWindow.h"
#include "lz/LzParser.h"

class HashFinder {
public:
    static constexpr uint32_t HashLength = 10;
    static constexpr uint32_t TableSize = 256 << 9;  // 131072
    static constexpr uint32_t Empty = 0xFFFFFFFF;

    // window must be filled already (its constructor does that).
    // The table comes from space (it is filled here) or is allocated.
    HashFinder(InputWindow& window, uint32_t coverage, LzWorkspace* space = nullptr);
    HashFinder(const HashFinder&) = delete;
    HashFinder& operator=(const HashFinder&) = delete;

    // Match at the window's current position against the newest table entry
    // of its hash, then enters the position. Length 1 means no match; the
    // last HashLength positions of the input are neither matched nor entered.
    LzChoice FindAndInsert();
    // Removes the position coverage bytes behind the current one, once the
    // window's ring index has reached coverage.
    void RemoveOld();

private:
    InputWindow& window;
    uint32_t coverage;
    LzBlock storage;
    uint32_t* table;
    uint32_t lastLookup;
    bool removing = false;
    bool hOldStarted = false;
    uint32_t h;
    uint32_t hOld;
};
