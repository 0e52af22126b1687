// Normal and maximize modes (trie and look-ahead parser) through the whole
// encoder and decoder.
#include <gtest/gtest.h>

#include <string>

#include "tests/lz/LzTestUtil.h"

namespace {

using lztest::Bytes;
using lztest::Settings;

class LookaheadRoundTrip : public ::testing::Test {
protected:

    static Bytes RoundTrip(const Bytes& data, const Settings& s, const std::string& what) {
        SCOPED_TRACE(what + " at " + std::to_string(s.kilobytes) + " KB, size " + std::to_string(data.size()) +
                     (s.maximize ? ", maximize" : "") + ", method " + std::to_string(s.method));
        const Bytes packed = lztest::Compress(data, s);
        const Bytes back = lztest::Expand(packed, static_cast<uint32_t>(data.size()), s.kilobytes);
        EXPECT_EQ(back.size(), data.size());
        EXPECT_TRUE(back == data);
        return packed;
    }
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes d;
    for (const Bytes& p : parts) d.insert(d.end(), p.begin(), p.end());
    return d;
}

// Text, binary records, noise, a long run and long-distance repeats of all of
// them, so that every class occurs and small dictionaries wrap.
Bytes Mixed(size_t size, uint32_t seed) {
    const Bytes text = qeltest::TextBytes(size / 3, seed);
    const Bytes binary = qeltest::BinaryBytes(size / 4, seed + 1);
    const Bytes noise = qeltest::RandomBytes(size / 10, seed + 2);
    Bytes d = Concat({text, noise, qeltest::RunBytes(5000, 0), binary, noise, text});
    d.resize(size);
    return d;
}

TEST_F(LookaheadRoundTrip, EveryDictionarySizeBothModes) {
    for (uint32_t kb : LzParameters::DictionarySizes) {
        const Bytes d = Mixed(kb <= 16 ? 60000 : 160000, kb);
        for (bool maximize : {false, true}) RoundTrip(d, Settings{kb, false, 2, maximize}, "mixed");
    }
}

TEST_F(LookaheadRoundTrip, EveryKindOfInputAndMethodMinimum) {
    Bytes periodic = qeltest::RandomBytes(40000, 8);
    for (size_t i = 300; i < periodic.size(); ++i) periodic[i] = periodic[i - 300 + (i % 977 == 0)];
    const struct {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"runs", Concat({qeltest::RunBytes(70000, 'a'), qeltest::RunBytes(300, 'b'), qeltest::RunBytes(2000, 'a')})},
        {"random", qeltest::RandomBytes(50000, 3)},
        {"text", qeltest::TextBytes(80000, 4)},
        {"binary", qeltest::BinaryBytes(80000, 5)},
        {"periodic", periodic},
    };
    for (const auto& in : inputs)
        for (uint32_t method : {2u, 3u, 4u})
            for (bool maximize : {false, true}) RoundTrip(in.data, Settings{64, false, method, maximize}, in.name);
}

// Sizes just around both key lengths and the look-ahead horizon, where the
// trie's keys run out and the parser's slots beyond the end are stale.
TEST_F(LookaheadRoundTrip, InputsAroundTheKeyLengths) {
    for (uint32_t S : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 34u, 63u, 251u, 252u, 253u, 254u, 299u, 300u, 301u, 555u}) {
        Bytes runs = qeltest::RunBytes(S, 'x');
        Bytes text = qeltest::TextBytes(S, S);
        Bytes echo = text;
        for (uint32_t i = S / 2; i < S; ++i) echo[i] = echo[i - S / 2];
        for (Bytes* d : {&runs, &text, &echo})
            for (bool maximize : {false, true}) RoundTrip(*d, Settings{2, false, 2, maximize}, "short");
    }
}

TEST_F(LookaheadRoundTrip, SteppedCodingGivesTheSameStream) {
    const Bytes d = Mixed(90000, 12);
    for (bool maximize : {false, true}) {
        const Settings s{16, false, 2, maximize};
        EXPECT_EQ(lztest::Compress(d, s, 0), lztest::Compress(d, s, 4096));
    }
}

// The maximize switch must reach the trie. A block, a copy with byte 100
// changed, noise, and a copy with byte 200 changed: at the last copy the
// 32-byte trie holds only the newer of the two equal keys and matches 100
// bytes of the first copy, the 252-byte trie tells them apart and matches 200
// bytes of the block. The streams differ; both expand.
TEST_F(LookaheadRoundTrip, MaximizeReachesTheTrie) {
    const Bytes block = qeltest::RandomBytes(300, 31);
    Bytes first = block, second = block;
    first[100] ^= 1;
    second[200] ^= 1;
    const Bytes d = Concat({qeltest::RandomBytes(1000, 32), block, first, qeltest::RandomBytes(1000, 33), second,
                            qeltest::RandomBytes(500, 34)});
    const Bytes normal = RoundTrip(d, Settings{64, false, 2, false}, "normal");
    const Bytes maximized = RoundTrip(d, Settings{64, false, 2, true}, "maximize");
    EXPECT_NE(normal, maximized);
}

}  // namespace
