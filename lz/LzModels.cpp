#include "lz/LzModels.h"

LiteralModel::LiteralModel() : low(64, 4u, kLzTreeMultiplier) {}

LengthModel::LengthModel()
    : mid5(5, kLzTreeMultiplier), mid8(8, kLzTreeMultiplier), high8(8, kLzTreeMultiplier), group10(10, kLzTreeMultiplier) {}

LzModelSet::LzModelSet()
    : repeatAfterLiteral(3, kLzTreeMultiplier),
      repeatAfterMatch(3, kLzTreeMultiplier),
      classTree(LzParameters::classCount, kLzTreeMultiplier),
      literal(136),
      length(LzParameters::classCount + 1) {
    part1Tree.BuildEach(LzParameters::classCount, [](uint32_t j) {
        return GrowingFrequencyTree(LzParameters::part1Slots[j], kLzTreeMultiplier);
    });
    part2Tree.BuildEach(LzParameters::classCount, [](uint32_t j) {
        return GrowingFrequencyTree(LzParameters::part2Slots[j], kLzTreeMultiplier);
    });
}
