// The LZ bitstream symbol by symbol: streams written by hand through the
// model set must equal the encoder's output and decode to the intended
// bytes; damaged streams must decode without harm or be reported as damaged.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/Exceptions.h"
#include "lz/LzWorkspace.h"
#include "lz/SourceHistory.h"
#include "tests/lz/LzTestUtil.h"

namespace {

using lztest::Bytes;
using lztest::HandCoder;
using lztest::Settings;

// The decoded bytes, or nothing when the decoder reports damaged data.
std::optional<Bytes> ExpandOrDamaged(const Bytes& packed, uint32_t size, uint32_t kilobytes, uint32_t step = 0) {
    try {
        return lztest::Expand(packed, size, kilobytes, step);
    } catch (const TTDamagedDataException& e) {
        EXPECT_EQ(e.code, 4);
        EXPECT_STREQ(e.message, "CRC error");
        return std::nullopt;
    }
}

using LzBitstreamTest = ::testing::Test;

TEST_F(LzBitstreamTest, OneByteIsOneLiteralWithTheFirstModels) {
    HandCoder h;
    ASSERT_EQ(h.FlagIndex(), 1u);  // matchFlag[1], literal[0]
    h.Literal('Q');
    const Bytes expected = h.Finish();
    EXPECT_EQ(lztest::Compress(Bytes{'Q'}, Settings{}), expected);
    EXPECT_EQ(lztest::Expand(expected, 1, 1024), Bytes{'Q'});
}

TEST_F(LzBitstreamTest, TwentyEqualBytesAreALiteralAndARepeatOfTheMostRecentDistance) {
    // The repeat ring starts as 0 (most recent), 1, 2, 3, so the match at
    // distance 0 is a repeat of rank 0 after a literal.
    HandCoder h;
    h.Literal('z');
    h.RepeatAfterLiteral(0, 19, 'z', 'z');
    const Bytes expected = h.Finish();
    const Bytes run = qeltest::RunBytes(20, 'z');
    EXPECT_EQ(lztest::Compress(run, Settings{}), expected);
    EXPECT_EQ(lztest::Expand(expected, 20, 1024), run);
}

TEST_F(LzBitstreamTest, RepeatAtDistanceOneIsRankThree) {
    // "ab" then a match at distance 1: the third recent distance rank.
    HandCoder h;
    h.Literal('a');
    h.Literal('b');
    h.RepeatAfterLiteral(3, 10, 'a', 'b');
    const Bytes expected = h.Finish();
    EXPECT_EQ(lztest::Expand(expected, 12, 1024), Bytes({'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}));
}

// The length symbols over6 1, over14 1, over21 0, high8 0, written by hand.
void Length252(ArithmeticEncoder& coder, LengthModel& m) {
    m.over6.EncodeSymbol(coder, 1);
    m.over14.EncodeSymbol(coder, 1);
    m.over21.EncodeSymbol(coder, 0);
    m.high8.EncodeSymbol(coder, 0);
}

TEST_F(LzBitstreamTest, HighEightSymbolZeroIsLength252WhateverTheMinimum) {
    // Literal x, then a repeat of the most recent distance (minimum 2).
    HandCoder h;
    h.Literal('x');
    h.models->matchFlag[h.FlagIndex()].EncodeSymbol(*h.coder, 1);
    h.models->repeatFlag[h.FlagIndex()].EncodeSymbol(*h.coder, 0);
    h.models->repeatZero[h.state].EncodeSymbol(*h.coder, 0);
    Length252(*h.coder, h.models->length[0]);
    h.state = LzParameters::AfterRepeat[h.state];
    h.AfterMatch(252, 'x', 'x');
    // A 252 match leaves prevMatch clear: the same distance may follow.
    ASSERT_FALSE(h.prevMatch);
    h.RepeatAfterLiteral(0, 10, 'x', 'x');
    EXPECT_EQ(lztest::Expand(h.Finish(), 263, 1024), qeltest::RunBytes(263, 'x'));

    // A new distance of class 1 (minimum 3): 60 literals, then distance 50
    // (slot 0 of 1 active, offset 2 of 12 candidates).
    const Bytes prefix = qeltest::RandomBytes(60, 6);
    HandCoder g;
    for (uint8_t c : prefix) g.Literal(c);
    g.models->matchFlag[g.FlagIndex()].EncodeSymbol(*g.coder, 1);
    g.models->repeatFlag[g.FlagIndex()].EncodeSymbol(*g.coder, 1);
    g.models->classTree.EncodeSymbol(*g.coder, 1, 2);
    Length252(*g.coder, g.models->length[2]);
    g.models->part1Tree[1].EncodeSymbol(*g.coder, 0, 1);
    g.coder->Encode(2, 3, 12);
    Bytes expected = prefix;
    for (uint32_t k = 0; k < 252; ++k) expected.push_back(expected[expected.size() - 51]);
    EXPECT_EQ(lztest::Expand(g.Finish(), 312, 1024), expected);
}

TEST_F(LzBitstreamTest, LengthGroupsAndRawBits) {
    // Lengths of every row of the length code, each decoded back through
    // a repeat of distance 0 after a literal.
    for (uint32_t len : {2u, 3u, 4u, 8u, 9u, 16u, 17u, 23u, 24u, 25u, 26u, 100u, 187u, 188u, 251u, 252u}) {
        SCOPED_TRACE(len);
        HandCoder h;
        h.Literal('k');
        h.RepeatAfterLiteral(0, len, 'k', 'k');
        EXPECT_EQ(lztest::Expand(h.Finish(), len + 1, 1024), qeltest::RunBytes(len + 1, 'k'));
    }
}

// Each row of the length code written symbol by symbol from its table:
// LengthModel::Encode must emit exactly these symbols and Decode must read
// them back. Round trips cannot see a row boundary that both sides share.
TEST_F(LzBitstreamTest, LengthRowsCodeTheSymbolsOfTheirTable) {
    enum Row { Low, Mid5, Mid8, High8, Group };
    struct Case {
        uint32_t len, m;
        Row row;
        uint32_t symbol;  // lowBit, tree symbol or group
        uint32_t raw;     // raw bits of a group
    };
    const Case cases[] = {
        {2, 2, Low, 0, 0},      {3, 2, Low, 1, 0},      {4, 2, Mid5, 0, 0},    {8, 2, Mid5, 4, 0},
        {9, 2, Mid8, 0, 0},     {16, 2, Mid8, 7, 0},    {17, 2, High8, 1, 0},  {23, 2, High8, 7, 0},
        {26, 5, High8, 7, 0},   {24, 2, Group, 0, 0},   {27, 5, Group, 0, 0},  {30, 2, Group, 2, 2},
        {57, 2, Group, 5, 13},  {251, 2, Group, 9, 63}, {187, 2, Group, 8, 63}, {188, 2, Group, 9, 0},
        {252, 2, High8, 0, 0},  {252, 5, High8, 0, 0},  {19, 4, High8, 1, 0},
    };
    const uint32_t state = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        SCOPED_TRACE(c.m);
        qeltest::MemoryOutStream byHand;
        {
            ArithmeticEncoder coder(&byHand);
            LengthModel l;
            l.over6.EncodeSymbol(coder, c.row >= Mid8);
            if (c.row <= Mid5) l.over1.EncodeSymbol(coder, c.row == Mid5);
            if (c.row >= Mid8) l.over14.EncodeSymbol(coder, c.row >= High8);
            if (c.row >= High8) l.over21.EncodeSymbol(coder, c.row == Group);
            switch (c.row) {
            case Low: l.lowBit[state].EncodeSymbol(coder, c.symbol); break;
            case Mid5: l.mid5.EncodeSymbol(coder, c.symbol); break;
            case Mid8: l.mid8.EncodeSymbol(coder, c.symbol); break;
            case High8: l.high8.EncodeSymbol(coder, c.symbol); break;
            case Group:
                l.group10.EncodeSymbol(coder, c.symbol);
                coder.EncodeDirectBits(c.raw, LzParameters::lengthGroupBits[c.symbol]);
                break;
            }
        }
        qeltest::MemoryOutStream byModel;
        {
            ArithmeticEncoder coder(&byModel);
            LengthModel l;
            l.Encode(coder, c.len, c.m, state);
        }
        EXPECT_EQ(byModel.data, byHand.data);
        qeltest::MemoryInStream in(byHand.data);
        ArithmeticDecoder decoder(&in, static_cast<uint32_t>(byHand.data.size()));
        LengthModel l;
        EXPECT_EQ(l.Decode(decoder, c.m, state), c.len);
    }
}

// Repeats right after matches name the four recent distances by rank (3 the
// second most recent, 2 the third, 1 the oldest) and move the one used to
// the front; the stream is written by hand, the bytes follow by hand.
TEST_F(LzBitstreamTest, RepeatsAfterMatchesRankAndReorderTheRecentDistances) {
    Bytes expected;
    for (uint8_t c = 'A'; c <= 'T'; ++c) expected.push_back(c);
    HandCoder h;
    for (uint8_t c : expected) h.Literal(c);
    // Appends the copy to expected and passes its context bytes on.
    auto copy = [&](uint32_t dist, uint32_t len) {
        const size_t src = expected.size() - dist - 1;
        for (uint32_t k = 0; k < len; ++k) expected.push_back(expected[src + k]);
        h.AfterMatch(len, expected[src + len], expected.back());
    };
    auto repeatAfterMatch = [&](uint32_t g, uint32_t len) {
        ASSERT_TRUE(h.prevMatch);
        h.models->matchFlag[h.FlagIndex()].EncodeSymbol(*h.coder, 1);
        h.models->repeatFlag[h.FlagIndex()].EncodeSymbol(*h.coder, 0);
        h.models->repeatAfterMatch.EncodeSymbol(*h.coder, g - 1);
        h.models->length[0].Encode(*h.coder, len, 2, h.state);
        h.state = LzParameters::AfterRepeat[h.state];
    };
    // New distance 9 (class 0, part 1, slot 9 of 16): recent distances,
    // most recent first, 9, 0, 1, 2.
    h.NewDistanceHead(0, 3);
    h.models->partFlag[0].EncodeSymbol(*h.coder, 0);
    h.models->part1Tree[0].EncodeSymbol(*h.coder, 9, 16);
    copy(9, 3);
    repeatAfterMatch(1, 2);  // the oldest: 2; then 2, 9, 0, 1
    copy(2, 2);
    repeatAfterMatch(3, 2);  // the second: 9; then 9, 2, 0, 1
    copy(9, 2);
    repeatAfterMatch(2, 3);  // the third: 0; then 0, 9, 2, 1
    copy(0, 3);
    h.Literal('z');
    expected.push_back('z');
    h.RepeatAfterLiteral(3, 2, 0, 0);  // the second: 9 (context bytes unused from here)
    {
        const size_t src = expected.size() - 10;
        expected.push_back(expected[src]);
        expected.push_back(expected[src + 1]);
    }
    ASSERT_EQ(expected.size(), 33u);
    EXPECT_EQ(lztest::Expand(h.Finish(), 33, 1024), expected);
}

// 1000 literals of random bytes, then one new-distance match of the bytes
// at the given distance; the quick parser finds exactly this parse.
struct NewDistanceCase {
    uint32_t pos;
    uint32_t dist;
    uint32_t len;
};

Bytes NewDistanceInput(const NewDistanceCase& c) {
    Bytes d = qeltest::RandomBytes(c.pos, c.pos + c.dist);
    for (uint32_t k = 0; k < c.len; ++k) d.push_back(d[c.pos - c.dist - 1 + k]);
    return d;
}

TEST_F(LzBitstreamTest, NewDistanceInClassZeroUsesTheSecondPart) {
    // Distance 47 at position 1000: class 0, slot 47, part 2 symbol 31 with
    // the whole alphabet (32), no offset bits.
    const NewDistanceCase c{1000, 47, 20};
    const Bytes d = NewDistanceInput(c);
    HandCoder h;
    for (uint32_t i = 0; i < c.pos; ++i) h.Literal(d[i]);
    h.NewDistanceHead(0, c.len);
    h.models->partFlag[0].EncodeSymbol(*h.coder, 1);
    h.models->part2Tree[0].EncodeSymbol(*h.coder, 31, 32);
    const Bytes expected = h.Finish();
    EXPECT_EQ(lztest::Compress(d, Settings{}), expected);
    EXPECT_EQ(lztest::Expand(expected, static_cast<uint32_t>(d.size()), 1024), d);
}

TEST_F(LzBitstreamTest, NewDistanceOffsetsAreWeightedCandidates) {
    // Class 1, distance 500 at 1000: slot 28 in part 1 (whole alphabet of
    // 46), then offset 4 among 16 candidates of weight 1.
    {
        const NewDistanceCase c{1000, 500, 20};
        const Bytes d = NewDistanceInput(c);
        HandCoder h;
        for (uint32_t i = 0; i < c.pos; ++i) h.Literal(d[i]);
        h.NewDistanceHead(1, c.len);
        h.models->partFlag[1].EncodeSymbol(*h.coder, 0);
        h.models->part1Tree[1].EncodeSymbol(*h.coder, 28, 46);
        h.coder->Encode(4, 5, 16);
        const Bytes expected = h.Finish();
        EXPECT_EQ(lztest::Compress(d, Settings{}), expected);
        EXPECT_EQ(lztest::Expand(expected, static_cast<uint32_t>(d.size()), 1024), d);
    }
    // Class 3, distance 30000 at 40000: slot 0 of part 1 (both symbols
    // active, the second part not reachable yet), 5 raw bits of offset >> 8, then the
    // low byte among 256 candidates.
    {
        const NewDistanceCase c{40000, 30000, 30};
        const Bytes d = NewDistanceInput(c);
        const uint32_t f = c.dist - 24048;
        HandCoder h;
        for (uint32_t i = 0; i < c.pos; ++i) h.Literal(d[i]);
        h.NewDistanceHead(3, c.len);
        ASSERT_LT(c.pos, LzTables::For(1024).part2Base[3]);
        h.models->part1Tree[3].EncodeSymbol(*h.coder, 0, 2);
        h.coder->EncodeDirectBits(f >> 8, 5);
        h.coder->Encode(f & 255, (f & 255) + 1, 256);
        const Bytes expected = h.Finish();
        EXPECT_EQ(lztest::Compress(d, Settings{}), expected);
        EXPECT_EQ(lztest::Expand(expected, static_cast<uint32_t>(d.size()), 1024), d);
    }
}

TEST(LzSourceHistoryTest, CopiesRaiseTheirSourcesAndMarkTheirStart) {
    SourceHistory h(20);
    for (uint32_t p = 0; p < 10; ++p) h.Update(p, 0, 1);
    h.Update(10, 3, 4);  // copies positions 6..9 to 10..13
    EXPECT_EQ(h.Entry(10), 4 * 256 + 1);
    for (uint32_t p = 11; p < 14; ++p) EXPECT_EQ(h.Entry(p), 1);
    EXPECT_EQ(h.Entry(6), 4);
    EXPECT_EQ(h.Entry(7), 3);
    EXPECT_EQ(h.Entry(8), 2);
    EXPECT_EQ(h.Entry(9), 1);  // the last source byte has nothing left to go
    // Candidates from position 13 back: 13 (1), 12, 11, 10 (starts a match
    // of 4), 9, 8 (low 2), 7 (low 3), 6 (low 4).
    const uint32_t expected4[8] = {1, 1, 1, 6, 1, 1, 1, 0};
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(h.WeightAt(13, k, 4), expected4[k]) << k;
    EXPECT_EQ(h.Total(13, 8, 4), 12u);
    EXPECT_EQ(h.Total(13, 8, 3), 6u);  // 10 is no longer a same-length start; 7 and 6 drop out
    uint32_t cumHigh = 0;
    EXPECT_EQ(h.Find(13, 8, 4, 3, cumHigh), 3u);  // the weight-6 candidate owns [3, 9)
    EXPECT_EQ(cumHigh, 9u);
    EXPECT_EQ(h.Find(13, 8, 4, 8, cumHigh), 3u);
    EXPECT_EQ(h.Find(13, 8, 4, 9, cumHigh), 4u);
    EXPECT_EQ(h.Find(13, 8, 4, 11, cumHigh), 6u);  // candidate 7 has no weight
    // Wrapping: from index 1 the walk continues at the last entries.
    h.Update(19, 0, 1);
    h.Update(0, 0, 1);
    h.Update(1, 0, 1);
    h.Update(18, 0, 1);
    EXPECT_EQ(h.Total(1, 4, 2), 4u);
    EXPECT_EQ(h.Total(1, 20, 2), 20u - 3);  // 6, 7 and 8 hold 2 or more
    EXPECT_EQ(h.Find(1, 4, 2, 3, cumHigh), 3u);
    // An overlapping copy raises bytes of the match itself.
    SourceHistory r(300);
    r.Update(0, 0, 1);
    r.Update(1, 0, 5);  // run: sources 0..3
    EXPECT_EQ(r.Entry(0), 5);
    EXPECT_EQ(r.Entry(1), 5 * 256 + 4);
    EXPECT_EQ(r.Entry(3), 2);
}

// The decoder weighs a whole block of candidates at once and skips blocks of
// weights while locating; both must agree with the candidates taken one by
// one, for every block remainder, across the ring's wrap and for every t.
TEST(LzSourceHistoryTest, BlockWeighingAndLocatingAgreeWithSingleCandidates) {
    SourceHistory h(600);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    // Two rounds over the ring of literals and short copies, so entries
    // carry raised low bytes and match starts of several lengths.
    for (uint32_t pos = 0; pos < 1200;) {
        const uint32_t len = next(3) == 0 ? 1 : 2 + next(7);
        const uint32_t dist = pos < 20 ? 0 : next(pos < 500 ? pos - len : 500);
        h.Update(pos % 600, len == 1 ? 0 : dist, len);
        pos += len;
    }
    for (const uint32_t first : {599u, 300u, 100u, 15u, 0u}) {
        for (const uint32_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 100u, 255u, 256u}) {
            for (const uint32_t len : {2u, 3u, 5u, 8u}) {
                uint8_t w[SourceHistory::MaxCandidates];
                const uint32_t total = h.Weigh(first, n, len, w);
                uint32_t sum = 0;
                for (uint32_t k = 0; k < n; ++k) sum += h.WeightAt(first, k, len);
                ASSERT_EQ(total, sum) << first << " " << n << " " << len;
                ASSERT_EQ(h.Total(first, n, len), sum);
                uint32_t cum = 0;
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t wk = h.WeightAt(first, k, len);
                    for (uint32_t t = cum; t < cum + wk; ++t) {
                        uint32_t cumHigh = 0;
                        uint32_t weight = 0;
                        ASSERT_EQ(SourceHistory::Locate(w, n, t, cumHigh, weight), k) << first << " " << n << " " << t;
                        ASSERT_EQ(cumHigh, cum + wk);
                        ASSERT_EQ(weight, wk);
                    }
                    cum += wk;
                }
            }
        }
    }
}

// The ring keeps a level byte and a start bit per position; the weights it
// gives must be those of plain 16-bit entries (level in the low byte, length
// of the match begun there in the high byte) for any symbol sequence: many
// laps of a small ring, matches of every length up to 252 (overlapping
// copies, symbols across the ring end), and a ring whose block held garbage.
TEST(LzSourceHistoryTest, WeightsEqualThoseOfPlainSixteenBitEntries) {
    constexpr uint32_t coverage = 700;
    constexpr uint32_t size = coverage + 300;
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFFFFu) % range;
    };
    for (const uint8_t garbage : {0x00, 0xFF, 0x5A}) {
        SCOPED_TRACE(static_cast<int>(garbage));
        LzWorkspace space;
        {
            SourceHistory warm(size, &space);  // sizes the block
        }
        space.Fill(garbage);
        SourceHistory h(size, &space);
        std::vector<uint16_t> ref(size, 0);
        auto update = [&ref](uint32_t pos, uint32_t dist, uint32_t len) {
            for (uint32_t i = 0; i < len; ++i) ref[(pos + i) % size] = 1;
            if (len < 2) return;
            ref[pos % size] = static_cast<uint16_t>(len * 256 + 1);
            for (uint32_t L = len; L >= 2; --L) {
                uint16_t& e = ref[(pos - dist - 1 + (len - L)) % size];
                if ((e & 0xFFu) < L) e = static_cast<uint16_t>((e & 0xFF00u) | L);
            }
        };
        uint32_t pos = 0;
        uint32_t checks = 0;
        while (pos < 100 * size) {
            // Check a few offsets from here.
            for (uint32_t c = 0; c < 3 && pos > 1; ++c) {
                const uint32_t reach = pos < coverage ? pos : coverage;
                const uint32_t e = next(reach);
                uint32_t n = 1 + next(SourceHistory::MaxCandidates);
                if (e + n > reach) n = reach - e;
                const uint32_t len = c == 0 ? 2 + next(5) : 2 + next(251);
                const uint32_t first = h.Behind(pos % size, e + 1);
                uint8_t w[SourceHistory::MaxCandidates];
                const uint32_t total = h.Weigh(first, n, len, w);
                uint32_t expected = 0;
                for (uint32_t k = 0; k < n; ++k) {
                    const uint16_t entry = ref[(pos - (e + k) - 1) % size];
                    const uint32_t weight = (entry & 0xFFu) < len ? ((entry >> 8) == len ? 6 : 1) : 0;
                    ASSERT_EQ(w[n - 1 - k], weight) << "pos " << pos << " e " << e << " k " << k << " len " << len;
                    ASSERT_EQ(h.WeightAt(first, k, len), weight);
                    expected += weight;
                }
                ASSERT_EQ(total, expected);
                ++checks;
            }
            // Then code a symbol: a literal, or a match of a length that
            // often ends near the ring end or runs over it.
            uint32_t len = 1;
            uint32_t dist = 0;
            if (pos > 0 && next(3) != 0) {
                const uint32_t kind = next(4);
                len = kind == 0 ? 2 + next(251) : kind == 1 ? 2 + next(3) : 2 + next(20);
                const uint32_t reach = pos < coverage ? pos : coverage;
                dist = next(4) == 0 ? next(len < reach ? len : reach) : next(reach);
            }
            h.Update(pos % size, dist, len);
            update(pos, dist, len);
            pos += len;
        }
        EXPECT_GT(checks, 10000u);
        // Every position still in reach reads back as its plain entry.
        for (uint32_t back = 1; back <= coverage; ++back) {
            const uint32_t i = (pos - back) % size;
            ASSERT_EQ(h.Entry(i), ref[i]) << back;
        }
    }
}

// Damaged streams decode deterministically: no crash, no read outside the
// ring or any table (the sanitizer build checks the latter), and the same
// output on every run.
TEST_F(LzBitstreamTest, DamagedStreamsDecodeWithoutHarm) {
    const Bytes data = qeltest::TextBytes(40000, 8);
    for (uint32_t kb : {2u, 64u, 1024u}) {
        SCOPED_TRACE(kb);
        const Bytes good = lztest::Compress(data, Settings{kb, true, 2});
        for (uint32_t trial = 0; trial < 12; ++trial) {
            Bytes bad = good;
            if (trial < 4) {
                bad[(trial * 7919) % bad.size()] ^= static_cast<uint8_t>(1u << trial);
            } else if (trial < 8) {
                bad.resize(bad.size() / (trial - 2));  // truncated
            } else {
                bad = qeltest::RandomBytes(good.size(), trial + kb);  // noise
            }
            const uint32_t size = 60000;  // more than the stream holds
            const std::optional<Bytes> a = ExpandOrDamaged(bad, size, kb, 4096);
            const std::optional<Bytes> b = ExpandOrDamaged(bad, size, kb);
            if (a) {
                EXPECT_GE(a->size(), size);
                EXPECT_LE(a->size(), size + 251);
            }
            EXPECT_EQ(a, b);
        }
    }
}

// Many short noise streams, decoded far past their end: every symbol kind,
// class and slot path early in a stream, where most distances point before
// the start of the data. Each either decodes to the requested size or is
// reported as damaged; most are stopped at their first such match.
TEST_F(LzBitstreamTest, NoiseStreamsDecodeToTheRequestedSizeOrAreDamaged) {
    uint32_t damaged = 0;
    for (uint32_t kb : {2u, 1024u})
        for (uint32_t seed = 0; seed < 60; ++seed) {
            const Bytes noise = qeltest::RandomBytes(16 + seed, seed * 31 + kb);
            const std::optional<Bytes> out = ExpandOrDamaged(noise, 3000, kb);
            if (!out) {
                ++damaged;
                continue;
            }
            EXPECT_GE(out->size(), 3000u);
            EXPECT_LE(out->size(), 3000u + 251);
        }
    EXPECT_GT(damaged, 0u);
}

TEST_F(LzBitstreamTest, MatchesBeforeTheStartAreDamagedData) {
    // Streams whose first symbol is a match: a new distance (class 0, the one
    // slot the decoder allows there) and a repeat of distance 3. Neither
    // occurs in a well-formed stream. A match that stays behind the first
    // byte (distance 0 after one literal) decodes.
    HandCoder h;
    h.NewDistanceHead(0, 5);
    h.models->part1Tree[0].EncodeSymbol(*h.coder, 0, 1);
    h.AfterMatch(5, 0, 0);
    h.Literal('a');
    EXPECT_EQ(ExpandOrDamaged(h.Finish(), 6, 1024), std::nullopt);

    HandCoder r;
    r.RepeatAfterLiteral(1, 4, 0, 0);
    r.Literal('b');
    EXPECT_EQ(ExpandOrDamaged(r.Finish(), 5, 1024), std::nullopt);

    HandCoder ok;
    ok.Literal('c');
    ok.RepeatAfterLiteral(0, 4, 'c', 'c');
    EXPECT_EQ(ExpandOrDamaged(ok.Finish(), 5, 1024), (Bytes{'c', 'c', 'c', 'c', 'c'}));
}

TEST_F(LzBitstreamTest, DecodedOutputLeavesInOneWriteWhenItFitsTheRing) {
    const Bytes data = qeltest::TextBytes(100000, 2);
    const Bytes packed = lztest::Compress(data, Settings{1024, true, 2});
    std::vector<uint32_t> writes;
    EXPECT_EQ(lztest::Expand(packed, 100000, 1024, 1000, &writes), data);
    ASSERT_EQ(writes.size(), 1u);
    // With the 2 KB dictionary the ring is 2288 + 4096 = 6384 bytes: one
    // flush once 252 or fewer bytes are free, then the rest from the
    // destructor, in two writes because it wraps around the ring end.
    const Bytes part(data.begin(), data.begin() + 8000);
    const Bytes small = lztest::Compress(part, Settings{2, true, 2});
    EXPECT_EQ(lztest::Expand(small, 8000, 2, 1000, &writes), part);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_GE(writes[0], 6384u - 252);
    EXPECT_LT(writes[0], 6384u);
    EXPECT_EQ(writes[0] + writes[1], 6384u);
}

}  // namespace
