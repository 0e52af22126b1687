#include "lz/LzParameters.h"

#include "core/Exceptions.h"

namespace {

// Per dictionary size: class count, whether the last class is shortened, and
// the slot count of that shortened class.
constexpr uint32_t kClassCounts[LzParameters::DictionarySizeCount] = {2, 3, 3, 3, 4, 5, 6, 6, 6};
constexpr bool kLastShortened[LzParameters::DictionarySizeCount] = {false, true, true, true, false,
                                                                    true,  true, true, true};
constexpr uint32_t kShortenedSlots[LzParameters::DictionarySizeCount] = {0, 7, 23, 55, 0, 8, 8, 40, 104};

// The program starts with the default dictionary of 1024 KB.
struct DefaultDictionary {
    DefaultDictionary() { LzParameters::SetDictionarySize(1024); }
} defaultDictionary;

}  // namespace

void LzParameters::SetDictionarySize(uint32_t kilobytes) {
    const uint32_t size = kilobytes & 0xFFFF;
    uint32_t index = 0;
    while (index < DictionarySizeCount && DictionarySizes[index] != size) ++index;
    if (index == DictionarySizeCount) throw TTExceptionMessage("Bad Dict Size");

    dictionarySize = size;
    classCount = kClassCounts[index];
    coverage = 0;
    for (uint32_t j = 0; j < MaxClasses; ++j) {
        if (j >= classCount)
            slotCount[j] = 0;
        else if (j == classCount - 1 && kLastShortened[index])
            slotCount[j] = kShortenedSlots[index];
        else
            slotCount[j] = StandardSlotCount[j];
        coverage += slotCount[j] << slotBits[j];
    }
    ComputeTables();
}

void LzParameters::ComputeTables() {
    uint32_t base = 0;
    for (uint32_t j = 0; j < MaxClasses; ++j) {
        if (j >= classCount) {
            classBase[j] = part1Slots[j] = part2Slots[j] = part2Base[j] = 0;
            lastPart1SlotBase[j] = lastSlotBase[j] = 0;
            continue;
        }
        classBase[j] = base;
        part1Slots[j] = j < 2 ? slotCount[j] / 3 : slotCount[j] / 2;
        part2Slots[j] = slotCount[j] - part1Slots[j];
        part2Base[j] = base + part1Slots[j] * slotSize[j];
        lastPart1SlotBase[j] = base + (part1Slots[j] - 1) * slotSize[j];
        lastSlotBase[j] = base + (slotCount[j] - 1) * slotSize[j];
        base += slotCount[j] * slotSize[j];
    }
    sourceHistorySize = coverage + 300;
}
