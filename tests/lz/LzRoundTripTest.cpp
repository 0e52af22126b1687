// Encoder and decoder together: whatever goes in comes back out.
#include <gtest/gtest.h>

#include <string>

#include "tests/lz/LzTestUtil.h"

namespace {

using lztest::Bytes;
using lztest::Settings;

class LzRoundTripTest : public ::testing::Test {
protected:

    // The decoder is told the unpacked size and the same dictionary size, which this test does not
    // expect to find in the stream. A failed ASSERT leaves just this helper, so the caller's loops
    // go on with their next case.
    static void RoundTrip(const Bytes& data, const Settings& s, const std::string& what) {
        SCOPED_TRACE(what + " at " + std::to_string(s.kilobytes) + " KB, size " + std::to_string(data.size()));
        const Bytes packed = lztest::Compress(data, s);
        const Bytes back = lztest::Expand(packed, static_cast<uint32_t>(data.size()), s.kilobytes);
        ASSERT_EQ(back.size(), data.size());
        EXPECT_TRUE(back == data);
    }
};

// Mixed content well past the reach of the small dictionaries, so distances
// reach coverage - 1, every class and both slot parts occur, and the history
// and window rings wrap.
Bytes MixedInput(size_t size, uint32_t seed) {
    // The pieces add up to 15/16 of size plus 3000, so resize pads with zeros above 48000 bytes
    // and cuts below. At 300000 the noise starts at 75000 and again at 265500, a repeat 190500
    // bytes back: within the 256 KB coverage of 261616, but outside the 130544 of 128 KB.
    Bytes d;
    const Bytes text = qeltest::TextBytes(size / 2, seed);
    const Bytes binary = qeltest::BinaryBytes(size / 4, seed + 1);
    const Bytes noise = qeltest::RandomBytes(size / 8, seed + 2);
    d.insert(d.end(), text.begin(), text.begin() + text.size() / 2);
    d.insert(d.end(), noise.begin(), noise.end());
    d.insert(d.end(), binary.begin(), binary.end());
    d.insert(d.end(), 3000, 'r');
    d.insert(d.end(), text.begin() + text.size() / 2, text.end());
    d.insert(d.end(), noise.begin(), noise.begin() + noise.size() / 2);  // a long-distance repeat
    d.resize(size);
    return d;
}

TEST_F(LzRoundTripTest, EveryDictionarySizeQuickMode) {
    for (uint32_t kb : LzParameters::DictionarySizes) {
        const size_t size = kb <= 16 ? 60000 : 300000;
        RoundTrip(MixedInput(size, kb), Settings{kb, true, 2}, "mixed");
    }
}

TEST_F(LzRoundTripTest, NormalModeAndMethodMinimums) {
    const Bytes d = MixedInput(120000, 5);
    // Methods 3 and 4 bring minimum match lengths of 12 and 9; 2 and 9 leave the minimum at 0.
    for (bool quick : {false, true})
        for (uint32_t method : {2u, 3u, 4u, 9u}) RoundTrip(d, Settings{64, quick, method}, "method " + std::to_string(method));
    RoundTrip(d, Settings{8, false, 2, true}, "maximize");
}

// The quick parser starts no match in the last ten positions, so ten and eleven equal bytes both
// stay literals there. The period of two needs copies that overlap their own source.
TEST_F(LzRoundTripTest, DegenerateInputs) {
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", Bytes{}},
        {"one byte", Bytes{0x41}},
        {"two bytes", Bytes{0, 0xFF}},
        {"ten equal", qeltest::RunBytes(10, 7)},
        {"eleven equal", qeltest::RunBytes(11, 7)},
        {"run", qeltest::RunBytes(100000, 0)},
        {"run of 0xFF", qeltest::RunBytes(5000, 0xFF)},
        {"random", qeltest::RandomBytes(100000, 3)},
        {"period 2", [] {
             Bytes b(20000);
             for (size_t i = 0; i < b.size(); ++i) b[i] = i & 1 ? 'a' : 'b';
             return b;
         }()},
    };
    for (const auto& c : cases)
        for (bool quick : {true, false})
            for (uint32_t kb : {2u, 1024u})
                RoundTrip(c.data, Settings{kb, quick, 2}, std::string(c.name) + (quick ? ", quick" : ", normal"));
}

// With size 0 the loops in Compress and Expand make no Code call, so setting up and destroying the
// encoder must be enough to produce this byte.
TEST_F(LzRoundTripTest, EmptyInputIsTheClosingByteOnly) {
    EXPECT_EQ(lztest::Compress(Bytes{}, Settings{}), (Bytes{0x02}));
    EXPECT_TRUE(lztest::Expand(Bytes{0x02}, 0, 1024).empty());
}

// Sizes at the window's first refill (ring size W, refills of W - coverage
// - 1000 bytes) and just past the second, with repeats that straddle them.
TEST_F(LzRoundTripTest, InputsAroundTheRefillSize) {
    const uint32_t coverage = 2288;
    const uint32_t ring = coverage + 65536;
    // Here ring is 67824 and refill 64536. The coverage must match the 2 KB setting below, or the
    // sizes miss the refill points.
    const uint32_t refill = ring - coverage - 1000;
    const Bytes base = MixedInput(2 * ring + 1000, 77);
    for (uint32_t size : {ring - 253, ring - 1, ring, ring + 1, ring + 252, ring + refill - 1, ring + refill + 253}) {
        const Bytes d(base.begin(), base.begin() + size);
        RoundTrip(d, Settings{2, true, 2}, "refill");
    }
}

// A step of 1 puts targets inside matches. An encoder that cut matches at its target would give
// another stream, and the decoder must resume in mid-match.
TEST_F(LzRoundTripTest, SteppedCodingGivesTheSameStream) {
    const Bytes d = MixedInput(80000, 9);
    const Settings s{16, true, 2};
    const Bytes whole = lztest::Compress(d, s);
    EXPECT_EQ(lztest::Compress(d, s, 1), whole);
    EXPECT_EQ(lztest::Compress(d, s, 4096), whole);
    EXPECT_EQ(lztest::Expand(whole, static_cast<uint32_t>(d.size()), 16, 1), d);
    EXPECT_EQ(lztest::Expand(whole, static_cast<uint32_t>(d.size()), 16, 61440), d);
}

TEST_F(LzRoundTripTest, CompressesRedundantData) {
    const Bytes text = qeltest::TextBytes(200000, 4);
    EXPECT_LT(lztest::Compress(text, Settings{}).size(), text.size() / 3);
    // A run cut at 252 bytes takes one literal and 794 matches, so this limit allows about two
    // bits per match.
    EXPECT_LT(lztest::Compress(qeltest::RunBytes(200000), Settings{}).size(), 200u);
    // Random data costs little more than itself.
    const Bytes noise = qeltest::RandomBytes(50000, 5);
    EXPECT_LT(lztest::Compress(noise, Settings{}).size(), noise.size() + noise.size() / 50);
}

}  // namespace
