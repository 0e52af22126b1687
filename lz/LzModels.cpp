#include "lz/LzModels.h"

LiteralModel::LiteralModel() = default;

LengthModel::LengthModel()
    : mid5(5, kLzTreeMultiplier), mid8(8, kLzTreeMultiplier), high8(8, kLzTreeMultiplier), group10(10, kLzTreeMultiplier) {}

LzModelSet::LzModelSet(const LzTables& tables)
    : repeatAfterLiteral(3, kLzTreeMultiplier),
      repeatAfterMatch(3, kLzTreeMultiplier),
      classTree(tables.classCount, kLzTreeMultiplier),
      literal(136),
      length(tables.classCount + 1) {
    part1Tree.BuildEach(tables.classCount, [&tables](uint32_t j) {
        return GrowingFrequencyTree(tables.part1Slots[j], kLzTreeMultiplier);
    });
    part2Tree.BuildEach(tables.classCount, [&tables](uint32_t j) {
        return GrowingFrequencyTree(tables.part2Slots[j], kLzTreeMultiplier);
    });
}
