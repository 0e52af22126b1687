/*
 * Sizes the adaptive models from the dictionary's class layout, which encoder and decoder must
 * share.
 */
#include "lz/LzModels.h"

LiteralModel::LiteralModel() = default;

LengthModel::LengthModel() = default;

// The 136 literal contexts are 8 after a literal and 128 after a match.
LzModelSet::LzModelSet(const LzTables& tables)
    : classTree(tables.classCount, kLzTreeMultiplier),
      literal(136),
      length(tables.classCount + 1) {
    part1Tree.BuildEach(tables.classCount, [&tables](uint32_t j) {
        return GrowingFrequencyTree(tables.part1Slots[j], kLzTreeMultiplier);
    });
    part2Tree.BuildEach(tables.classCount, [&tables](uint32_t j) {
        return GrowingFrequencyTree(tables.part2Slots[j], kLzTreeMultiplier);
    });
}
