#include <gtest/gtest.h>

#include <random>

#include "coder/BitModel.h"
#include "coder/CoderHelpers.h"
#include "coder/FrequencyTree.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

using namespace qeltest;

namespace {

std::vector<uint8_t> Triple(uint32_t lo, uint32_t hi, uint32_t total) {
    return EncodedBytes([&](ArithmeticEncoder& encoder) { encoder.Encode(lo, hi, total); });
}

std::vector<uint16_t> Counts(const FrequencyTree& t) {
    std::vector<uint16_t> c;
    for (uint32_t s = 0; s < t.Size(); ++s) c.push_back(t.Count(s));
    return c;
}

// A BitModel following the plain interval rule, coded through the general
// Encode / GetCumFreq / Decode, to check the division-free fast paths.
struct PlainBitModel {
    BitModel m;
    void Encode(ArithmeticEncoder& encoder, uint32_t bit) {
        uint32_t b = 8192 - m.prob;
        if (bit)
            encoder.Encode(b, 8192, 8192);
        else
            encoder.Encode(0, b, 8192);
        m.Update(bit);
    }
    uint32_t Decode(ArithmeticDecoder& decoder) {
        uint32_t b = 8192 - m.prob;
        uint32_t bit = decoder.GetCumFreq(8192) < b ? 0 : 1;
        if (bit)
            decoder.Decode(b, 8192, 8192);
        else
            decoder.Decode(0, b, 8192);
        m.Update(bit);
        return bit;
    }
};

}  // namespace

TEST(FrequencyTree, FreshThreeSymbolTreeFollowsLeafOrder) {
    // Symbol 1 at [0, 1), symbol 2 at [1, 2), symbol 0 at [2, 3).
    const uint32_t lows[3] = {2, 0, 1};
    for (uint32_t s = 0; s < 3; ++s) {
        std::vector<uint8_t> coded = EncodedBytes([&](ArithmeticEncoder& encoder) {
            FrequencyTree tree(3, 12);
            tree.EncodeSymbol(encoder, s);
        });
        for (uint32_t lo = 0; lo < 3; ++lo) EXPECT_EQ(coded == Triple(lo, lo + 1, 3), lo == lows[s]) << s << lo;
    }
}

TEST(FrequencyTree, HalvesRightAfterTheFortyFourthCoding) {
    MemoryOutStream out;
    {
        ArithmeticEncoder encoder(&out);
        FrequencyTree tree(4, 12);
        EXPECT_EQ(tree.CountLimit(), 48);
        for (int i = 0; i < 43; ++i) tree.EncodeSymbol(encoder, 0);
        EXPECT_EQ(Counts(tree), (std::vector<uint16_t>{44, 1, 1, 1}));
        EXPECT_EQ(tree.Total(), 47);
        tree.EncodeSymbol(encoder, 0);  // total 48 reached: halved to 23, 1, 1, 1
        EXPECT_EQ(Counts(tree), (std::vector<uint16_t>{23, 1, 1, 1}));
        EXPECT_EQ(tree.Total(), 26);
    }
    MemoryInStream in(out.data);
    ArithmeticDecoder decoder(&in, static_cast<uint32_t>(out.data.size()));
    FrequencyTree tree(4, 12);
    for (int i = 0; i < 44; ++i) ASSERT_EQ(tree.DecodeSymbol(decoder), 0u);
    EXPECT_EQ(Counts(tree), (std::vector<uint16_t>{23, 1, 1, 1}));
    EXPECT_EQ(tree.Total(), 26);
}

TEST(FrequencyTree, TargetOnABoundaryDecodesTheRightHandSymbol) {
    // A fresh 4-symbol tree lays symbols out in order; coding [2, 3) of 4
    // puts the decoder's target exactly on the boundary of symbols 1 and 2.
    std::vector<uint8_t> data = Triple(2, 3, 4);
    MemoryInStream in(data);
    ArithmeticDecoder decoder(&in, static_cast<uint32_t>(data.size()));
    ASSERT_EQ(decoder.GetCumFreq(4), 2u);
    FrequencyTree tree(4, 12);
    EXPECT_EQ(tree.DecodeSymbol(decoder), 2u);
}

TEST(GrowingFrequencyTree, WidensAndKeepsItsLimit) {
    MemoryOutStream out;
    ArithmeticEncoder encoder(&out);
    GrowingFrequencyTree tree(8, 12);
    EXPECT_EQ(tree.ActiveCount(), 0u);
    EXPECT_EQ(tree.CountLimit(), 0);
    EXPECT_EQ(tree.Total(), 0);
    tree.EncodeSymbol(encoder, 2, 3);
    EXPECT_EQ(tree.CountLimit(), 36);
    EXPECT_EQ(Counts(tree), (std::vector<uint16_t>{1, 1, 2, 0, 0, 0, 0, 0}));
    tree.EncodeSymbol(encoder, 2, 3);  // same width: nothing changes but the count
    tree.EncodeSymbol(encoder, 4, 5);
    EXPECT_EQ(tree.CountLimit(), 60);
    EXPECT_EQ(Counts(tree), (std::vector<uint16_t>{1, 1, 3, 1, 2, 0, 0, 0}));
    EXPECT_EQ(tree.Total(), 8);
    tree.Halve();
    EXPECT_EQ(Counts(tree), (std::vector<uint16_t>{1, 1, 2, 1, 1, 0, 0, 0}));
    EXPECT_EQ(tree.Total(), 6);
    EXPECT_EQ(tree.CountLimit(), 60);
    tree.EncodeSymbol(encoder, 7);  // the full alphabet
    EXPECT_EQ(tree.CountLimit(), 96);
    EXPECT_EQ(Counts(tree), (std::vector<uint16_t>{1, 1, 2, 1, 1, 1, 1, 2}));
}

TEST(BitModel, FreshModelSplitsEvenly) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
        std::vector<uint8_t> coded = EncodedBytes([&](ArithmeticEncoder& encoder) {
            BitModel m;
            m.EncodeSymbol(encoder, bit);
        });
        EXPECT_EQ(coded, bit ? Triple(4096, 8192, 8192) : Triple(0, 4096, 8192));
    }
}

TEST(BitModel, FirstUpdateAndRateSchedule) {
    BitModel one, zero;
    one.Update(1);
    zero.Update(0);
    EXPECT_EQ(one.prob, 4915u);
    EXPECT_EQ(zero.prob, 3277u);
    for (const BitModel& m : {one, zero}) {
        EXPECT_EQ(m.Rate(), 1365);
        EXPECT_EQ(m.updates, 6);
    }
    // The k-th update uses 8192 / (4 + k) up to k = 43, then 170 for ever.
    BitModel m;
    std::mt19937 rng(3);
    for (uint32_t k = 1; k <= 200; ++k) {
        uint16_t expected = k <= 44 ? static_cast<uint16_t>(8192 / (4 + k)) : 170;
        ASSERT_EQ(m.Rate(), expected) << k;
        m.Update(rng() & 1);
    }
    EXPECT_EQ(m.updates, 48);
}

TEST(BitModel, LongRunsSettleInsideTheScale) {
    BitModel ones, zeros;
    for (int i = 0; i < 3000; ++i) {
        ones.Update(1);
        zeros.Update(0);
        ASSERT_TRUE(ones.prob >= 1 && ones.prob <= 8191);
        ASSERT_TRUE(zeros.prob >= 1 && zeros.prob <= 8191);
    }
    EXPECT_EQ(ones.prob, 8168u);
    EXPECT_EQ(zeros.prob, 24u);
}

TEST(HistoryBitModel, ChoosesByTheLastTwoBits) {
    MemoryOutStream out;
    ArithmeticEncoder encoder(&out);
    HistoryBitModel h;
    auto used = [&](uint32_t bit) {  // codes bit, returns the model it went through
        uint16_t before[3] = {h.models[0].updates, h.models[1].updates, h.models[2].updates};
        h.EncodeSymbol(encoder, bit);
        for (int i = 0; i < 3; ++i)
            if (h.models[i].updates != before[i]) return i;
        return -1;
    };
    EXPECT_EQ(used(1), 0);
    EXPECT_EQ(used(0), 1);  // history 1
    EXPECT_EQ(h.recentBits, 2u);
    EXPECT_EQ(used(1), 1);  // history 2
    EXPECT_EQ(used(1), 1);  // history 1
    EXPECT_EQ(used(0), 2);  // history 3
    EXPECT_EQ(used(0), 1);  // history 2
    EXPECT_EQ(used(0), 0);  // history 0
}

// The division-free bit paths must code exactly what the general operations
// code, in both directions, through long skewed and even runs.
TEST(BitModel, FastPathsMatchTheGeneralOperations) {
    std::mt19937 rng(11);
    std::vector<uint32_t> bits;
    for (int i = 0; i < 200000; ++i) {
        uint32_t skew = (i / 5000) % 4;  // 0: even, then increasingly skewed
        bits.push_back((rng() % 64) < (skew == 0 ? 32u : 64u >> skew) ? 1u : 0u);
    }
    std::vector<uint8_t> fast = EncodedBytes([&](ArithmeticEncoder& encoder) {
        BitModel m;
        for (uint32_t b : bits) m.EncodeSymbol(encoder, b);
    });
    std::vector<uint8_t> plain = EncodedBytes([&](ArithmeticEncoder& encoder) {
        PlainBitModel m;
        for (uint32_t b : bits) m.Encode(encoder, b);
    });
    ASSERT_EQ(fast, plain);
    MemoryInStream in(fast);
    ArithmeticDecoder decoder(&in, static_cast<uint32_t>(fast.size()));
    BitModel m;
    PlainBitModel check;
    for (size_t i = 0; i < bits.size(); ++i) {
        ASSERT_EQ(m.DecodeSymbol(decoder), bits[i]) << i;
    }
    // Same stream decoded with the general operations.
    MemoryInStream in2(fast);
    ArithmeticDecoder decoder2(&in2, static_cast<uint32_t>(fast.size()));
    for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(check.Decode(decoder2), bits[i]) << i;
}

// All four models interleaved in one stream, as the LZ engine uses them.
TEST(Models, MixedRoundTrip) {
    struct Step {
        uint32_t kind, value, width;
    };
    std::mt19937 rng(5);
    auto next = [&](uint32_t m) { return static_cast<uint32_t>(rng() % m); };
    std::vector<Step> steps;
    uint32_t width = 1;
    for (int i = 0; i < 60000; ++i) {
        uint32_t kind = next(5);
        if (kind == 0) {
            steps.push_back({0, next(3) == 0 ? next(7) : 0u, 0});
        } else if (kind == 1) {
            steps.push_back({1, next(10), 0});
        } else if (kind == 2) {
            if (width < 94 && next(100) == 0) ++width;
            steps.push_back({2, next(width), width});
        } else {
            steps.push_back({kind, next(8) < 6 ? 1u : 0u, 0});
        }
    }
    MemoryOutStream out;
    {
        ArithmeticEncoder encoder(&out);
        FrequencyTree t7(7, 12), t10(10, 12);
        GrowingFrequencyTree g(94, 12);
        BitModel b;
        HistoryBitModel h;
        for (const Step& s : steps) {
            switch (s.kind) {
                case 0: t7.EncodeSymbol(encoder, s.value); break;
                case 1: t10.EncodeSymbol(encoder, s.value); break;
                case 2: g.EncodeSymbol(encoder, s.value, s.width); break;
                case 3: b.EncodeSymbol(encoder, s.value); break;
                default: h.EncodeSymbol(encoder, s.value); break;
            }
        }
    }
    MemoryInStream in(out.data);
    ArithmeticDecoder decoder(&in, static_cast<uint32_t>(out.data.size()));
    FrequencyTree t7(7, 12), t10(10, 12);
    GrowingFrequencyTree g(94, 12);
    BitModel b;
    HistoryBitModel h;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        uint32_t v;
        switch (s.kind) {
            case 0: v = t7.DecodeSymbol(decoder); break;
            case 1: v = t10.DecodeSymbol(decoder); break;
            case 2: v = g.DecodeSymbol(decoder, s.width); break;
            case 3: v = b.DecodeSymbol(decoder); break;
            default: v = h.DecodeSymbol(decoder); break;
        }
        ASSERT_EQ(v, s.value) << i;
    }
}

// Damaged input: models still return symbols of their alphabet, a growing
// tree never returns an inactive symbol, and counts stay consistent.
TEST(Models, GarbageDecodesInsideTheAlphabets) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::vector<uint8_t> garbage = RandomBytes(3000, seed);
        MemoryInStream in(garbage);
        ArithmeticDecoder decoder(&in, 2000);  // runs past the end into zeros
        FrequencyTree t3(3, 12);
        GrowingFrequencyTree g(94, 12);
        HistoryBitModel h;
        uint32_t width = 2;
        for (int i = 0; i < 30000; ++i) {
            ASSERT_LT(t3.DecodeSymbol(decoder), 3u);
            if (i % 50 == 0 && width < 94) ++width;
            ASSERT_LT(g.DecodeSymbol(decoder, width), width);
            ASSERT_LE(h.DecodeSymbol(decoder), 1u);
        }
        for (uint32_t s = width; s < 94; ++s) ASSERT_EQ(g.Count(s), 0);
    }
}

namespace {

// Interval of leaf s found by walking the heap-layout tree in order: every
// leaf to the left of s in the tree (not in symbol order) counts below it.
struct InOrderTree {
    explicit InOrderTree(uint32_t size) : n(size), leaves(size, 1) {}
    uint32_t Sum(uint32_t node) const {
        return node >= n ? leaves[node - n] : Sum(2 * node) + Sum(2 * node + 1);
    }
    // Adds the counts of every leaf left of target below node; true once found.
    bool Below(uint32_t node, uint32_t target, uint32_t& below) const {
        if (node >= n) {
            if (node == target) return true;
            below += leaves[node - n];
            return false;
        }
        return Below(2 * node, target, below) || Below(2 * node + 1, target, below);
    }
    void Code(uint32_t s, ReferenceEncoder& ref) {
        uint32_t below = 0;
        Below(1, n + s, below);
        uint32_t total = Sum(1);
        ref.Encode(below, below + leaves[s], total);
        ++leaves[s];
        if (total + 1 >= 12 * n)
            for (uint16_t& c : leaves) c = static_cast<uint16_t>((c + 1) >> 1);
    }
    uint32_t n;
    std::vector<uint16_t> leaves;
};

}  // namespace

// Against an independent in-order walk and the reference encoder, for every
// alphabet size the LZ engine uses and well past several halvings.
TEST(FrequencyTree, BytesMatchAnInOrderReference) {
    std::mt19937 rng(21);
    for (uint32_t n = 3; n <= 10; ++n) {
        std::vector<uint32_t> symbols;
        for (int i = 0; i < 3000; ++i) symbols.push_back(rng() % 4 == 0 ? static_cast<uint32_t>(rng() % n) : n / 2);
        ReferenceEncoder ref;
        InOrderTree reference(n);
        for (uint32_t s : symbols) reference.Code(s, ref);
        std::vector<uint8_t> coded = EncodedBytes([&](ArithmeticEncoder& encoder) {
            FrequencyTree tree(n, 12);
            for (uint32_t s : symbols) tree.EncodeSymbol(encoder, s);
        });
        ASSERT_EQ(coded, ref.Finish()) << "n = " << n;
    }
}

namespace {

// The inline tree (one-byte counts below a limit of 256) against the heap
// tree: same bytes out, same symbols and counts back, through many halvings.
template <uint32_t N>
void ExpectInlineTreeCodesAsHeapTree() {
    std::mt19937 rng(N);
    std::vector<uint32_t> symbols;
    for (int i = 0; i < 5000; ++i) symbols.push_back(rng() % 3 == 0 ? static_cast<uint32_t>(rng() % N) : N - 1);
    FrequencyTree heapTree(N, 12);
    std::vector<uint8_t> heap = EncodedBytes([&](ArithmeticEncoder& encoder) {
        for (uint32_t s : symbols) heapTree.EncodeSymbol(encoder, s);
    });
    std::vector<uint8_t> inlined = EncodedBytes([&](ArithmeticEncoder& encoder) {
        InlineFrequencyTree<N, 12> tree;
        for (uint32_t s : symbols) tree.EncodeSymbol(encoder, s);
    });
    ASSERT_EQ(inlined, heap) << "N = " << N;
    MemoryInStream in(inlined);
    ArithmeticDecoder decoder(&in, static_cast<uint32_t>(inlined.size()));
    InlineFrequencyTree<N, 12> tree;
    for (size_t i = 0; i < symbols.size(); ++i)
        ASSERT_EQ(tree.DecodeSymbol(decoder), symbols[i]) << "N = " << N << ", symbol " << i;
    for (uint32_t s = 0; s < N; ++s) EXPECT_EQ(tree.Count(s), heapTree.Count(s)) << "N = " << N;
    EXPECT_EQ(tree.Total(), heapTree.Total());
}

}  // namespace

TEST(InlineFrequencyTree, CodesExactlyAsTheHeapTree) {
    ExpectInlineTreeCodesAsHeapTree<3>();
    ExpectInlineTreeCodesAsHeapTree<4>();
    ExpectInlineTreeCodesAsHeapTree<5>();
    ExpectInlineTreeCodesAsHeapTree<8>();
    ExpectInlineTreeCodesAsHeapTree<10>();
}
