#include "lz/LzParameters.h"

#include "core/Exceptions.h"

namespace {

// Per dictionary size: class count, whether the last class is shortened, and
// the slot count of that shortened class.
constexpr uint32_t kClassCounts[LzParameters::DictionarySizeCount] = {2, 3, 3, 3, 4, 5, 6, 6, 6};
constexpr bool kLastShortened[LzParameters::DictionarySizeCount] = {false, true, true, true, false,
                                                                    true,  true, true, true};
constexpr uint32_t kShortenedSlots[LzParameters::DictionarySizeCount] = {0, 7, 23, 55, 0, 8, 8, 40, 104};

constexpr LzTables MakeTables(uint32_t index) {
    LzTables t{};
    t.dictionarySize = LzParameters::DictionarySizes[index];
    t.classCount = kClassCounts[index];
    uint32_t base = 0;
    for (uint32_t j = 0; j < LzParameters::MaxClasses; ++j) {
        if (j >= t.classCount) continue;  // every field stays 0
        const uint32_t slots = j == t.classCount - 1 && kLastShortened[index] ? kShortenedSlots[index]
                                                                             : LzParameters::StandardSlotCount[j];
        const uint32_t size = LzParameters::slotSize[j];
        t.slotCount[j] = slots;
        t.classBase[j] = base;
        t.part1Slots[j] = j < 2 ? slots / 3 : slots / 2;
        t.part2Slots[j] = slots - t.part1Slots[j];
        t.part2Base[j] = base + t.part1Slots[j] * size;
        t.lastPart1SlotBase[j] = base + (t.part1Slots[j] - 1) * size;
        t.lastSlotBase[j] = base + (slots - 1) * size;
        base += slots * size;
    }
    t.coverage = base;
    t.sourceHistorySize = base + 300;
    return t;
}

struct AllTables {
    LzTables sizes[LzParameters::DictionarySizeCount];
    constexpr AllTables() : sizes() {
        for (uint32_t i = 0; i < LzParameters::DictionarySizeCount; ++i) sizes[i] = MakeTables(i);
    }
};

// Built by the compiler: constant from before the program starts, and shared
// by any number of coders on any number of threads.
constexpr AllTables kTables;

}  // namespace

const LzTables& LzTables::For(uint32_t kilobytes) {
    const uint32_t size = kilobytes & 0xFFFF;
    for (uint32_t i = 0; i < LzParameters::DictionarySizeCount; ++i)
        if (LzParameters::DictionarySizes[i] == size) return kTables.sizes[i];
    throw TTExceptionMessage("Bad Dict Size");
}
