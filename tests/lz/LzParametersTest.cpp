/*
 * Checks the tables LzTables::For derives from a dictionary size in kilobytes, then the mode and
 * short-match rules that go with them. A distance belongs to a class, a class is a row of equal
 * slots, and the classes follow one another from distance 0 up to the coverage. The layout and its
 * split into two parts are pinned with literal numbers first; later tests map distances and
 * positions to classes through ClassOf and ActiveClasses.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Exceptions.h"
#include "lz/LzParameters.h"

namespace {

struct SizeCase {
    uint32_t kilobytes;
    uint32_t classCount;
    uint32_t slots[6];
    uint32_t coverage;
};

// Coverage is the sum of slots times slot size, the sizes being 1, 16, 256 and then 8192: 4 KB
// gives 48 * 1 + 140 * 16 + 7 * 256 = 4080. Shorter rows leave zeros in slots, so loops stop at
// classCount.
const SizeCase kSizes[] = {
    {2, 2, {48, 140}, 2288},
    {4, 3, {48, 140, 7}, 4080},
    {8, 3, {48, 140, 23}, 8176},
    {16, 3, {48, 140, 55}, 16368},
    {64, 4, {48, 140, 85, 5}, 65008},
    {128, 5, {48, 140, 85, 5, 8}, 130544},
    {256, 6, {48, 140, 85, 5, 16, 8}, 261616},
    {512, 6, {48, 140, 85, 5, 16, 40}, 523760},
    {1024, 6, {48, 140, 85, 5, 16, 104}, 1048048},
};

using LzParametersTest = ::testing::Test;

TEST_F(LzParametersTest, EveryDictionarySizeGivesItsClassLayout) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.kilobytes);
        const LzTables& t = LzTables::For(c.kilobytes);
        EXPECT_EQ(t.dictionarySize, c.kilobytes);
        EXPECT_EQ(t.classCount, c.classCount);
        uint32_t sum = 0;
        for (uint32_t j = 0; j < c.classCount; ++j) {
            EXPECT_EQ(t.slotCount[j], c.slots[j]) << "class " << j;
            sum += c.slots[j] * LzParameters::slotSize[j];
        }
        EXPECT_EQ(t.coverage, c.coverage);
        EXPECT_EQ(sum, c.coverage);
        EXPECT_EQ(t.sourceHistorySize, c.coverage + 300);
        EXPECT_EQ(t.WindowSize(), c.coverage + 65536);
        // The classes tile the distances 0 .. coverage - 1 without gaps.
        const uint32_t last = c.classCount - 1;
        EXPECT_EQ(t.lastSlotBase[last] + LzParameters::slotSize[last], c.coverage);
        EXPECT_EQ(t.ClassOf(c.coverage - 1), last);
        EXPECT_EQ(t.ClassOf(0), 0u);
    }
}

TEST_F(LzParametersTest, DerivedTablesOfTheDefaultDictionary) {
    const LzTables& t = LzTables::For(1024);
    const uint32_t bases[] = {0, 48, 2288, 24048, 65008, 196080};
    // The two part counts add up to the slots of the class, as 46 + 94 = 140 does for class 1,
    // whose second part then starts at 48 + 46 * 16 = 784.
    const uint32_t part1[] = {16, 46, 42, 2, 8, 52};
    const uint32_t part2[] = {32, 94, 43, 3, 8, 52};
    for (uint32_t j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(t.classBase[j], bases[j]);
        EXPECT_EQ(t.part1Slots[j], part1[j]);
        EXPECT_EQ(t.part2Slots[j], part2[j]);
        const uint32_t size = LzParameters::slotSize[j];
        EXPECT_EQ(t.part2Base[j], bases[j] + part1[j] * size);
        EXPECT_EQ(t.lastPart1SlotBase[j], bases[j] + (part1[j] - 1) * size);
        EXPECT_EQ(t.lastSlotBase[j], bases[j] + (part1[j] + part2[j] - 1) * size);
    }
    EXPECT_EQ(t.ClassOf(47), 0u);
    EXPECT_EQ(t.ClassOf(48), 1u);
    EXPECT_EQ(t.ClassOf(196079), 4u);
    EXPECT_EQ(t.ClassOf(196080), 5u);
}

// Seven slots cannot be halved and the smaller part comes first, so the second part starts at 2288
// + 3 * 256.
TEST_F(LzParametersTest, FourKilobytesSplitsTheShortThirdClassThreeAndFour) {
    const LzTables& t = LzTables::For(4);
    EXPECT_EQ(t.part1Slots[2], 3u);
    EXPECT_EQ(t.part2Slots[2], 4u);
    EXPECT_EQ(t.part2Base[2], 3056u);
}

TEST_F(LzParametersTest, UnknownSizesRaiseBadDictSize) {
    // 32 falls in the gap between the valid 16 and 64; the last value has 1025 in its low half.
    for (uint32_t size : {32u, 0u, 1u, 3u, 2048u, 65536u + 1024u + 1u}) {
        SCOPED_TRACE(size);
        try {
            LzTables::For(size);
            FAIL() << "no exception";
        } catch (const TTExceptionMessage& e) {
            EXPECT_STREQ(e.message, "Bad Dict Size");
        }
    }
    // Only the low 16 bits count.
    EXPECT_EQ(LzTables::For(65536 + 2).coverage, 2288u);
}

// At position p the distances 0 to p - 1 have a source byte, so class 1, which starts at distance
// 48, counts from position 49 on. Position 0 still reports one class.
TEST_F(LzParametersTest, ActiveClassesGrowAsClassesBecomeReachable) {
    const LzTables& t = LzTables::For(1024);
    const struct {
        uint32_t pos;
        uint32_t classes;
    } cases[] = {{0, 1}, {1, 1}, {48, 1}, {49, 2}, {2288, 2}, {2289, 3}, {196080, 5}, {196081, 6}, {0xFFFFFFFF, 6}};
    for (const auto& c : cases) EXPECT_EQ(t.ActiveClasses(c.pos), c.classes) << c.pos;
    const LzTables& small = LzTables::For(2);
    EXPECT_EQ(small.ActiveClasses(1), 1u);
    EXPECT_EQ(small.ActiveClasses(49), 2u);
    EXPECT_EQ(small.ActiveClasses(1000000), 2u);
}

TEST_F(LzParametersTest, ModesAndMethodMinimum) {
    LzModes modes;
    EXPECT_EQ(modes.dictionarySize, 1024u);
    EXPECT_FALSE(modes.quick);
    EXPECT_EQ(modes.TrieKeyLength(), 32u);
    modes.maximize = true;
    EXPECT_EQ(modes.TrieKeyLength(), 252u);
    const uint32_t minimum[10] = {0, 0, 0, 12, 9, 0, 0, 0, 0, 0};
    for (uint32_t method = 0; method < 10; ++method) EXPECT_EQ(LzModes::MinMatchFor(method), minimum[method]) << method;
}

// A result of 1 turns the match into a literal. Length 2 passes below distance 48, length 3 below
// 2288 and length 4 below 196080, which are class bases of the 1024 KB layout.
TEST_F(LzParametersTest, ShortMatchFilterKeepsEveryLengthAboveItsClassMinimum) {
    EXPECT_EQ(LzParameters::FilterShortMatch(0, 0), 1u);
    EXPECT_EQ(LzParameters::FilterShortMatch(2, 47), 2u);
    EXPECT_EQ(LzParameters::FilterShortMatch(2, 48), 1u);
    EXPECT_EQ(LzParameters::FilterShortMatch(3, 2287), 3u);
    EXPECT_EQ(LzParameters::FilterShortMatch(3, 2288), 1u);
    EXPECT_EQ(LzParameters::FilterShortMatch(4, 196079), 4u);
    EXPECT_EQ(LzParameters::FilterShortMatch(4, 196080), 1u);
    EXPECT_EQ(LzParameters::FilterShortMatch(5, 1048047), 5u);
    // Whatever survives the filter is codable with a new distance.
    const LzTables& t = LzTables::For(1024);
    for (uint32_t len = 2; len <= 6; ++len)
        for (uint32_t d : {0u, 47u, 48u, 2287u, 2288u, 196079u, 196080u, 1048047u}) {
            if (LzParameters::FilterShortMatch(len, d) == len) {
                EXPECT_GE(len, LzParameters::minLength[t.ClassOf(d)]) << len << " " << d;
            }
        }
}

}  // namespace
