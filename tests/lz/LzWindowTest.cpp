// The encoder's input window and the decoder's output window.
#include <gtest/gtest.h>

#include "lz/InputWindow.h"
#include "lz/LzParameters.h"
#include "lz/OutputWindow.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

namespace {

using qeltest::Bytes;
using qeltest::MemoryInStream;
using qeltest::MemoryOutStream;

constexpr uint32_t kCoverage = 2288;  // the 2 KB dictionary
constexpr uint32_t kRing = kCoverage + 65536;

TEST(LzInputWindowTest, ShortInputsAreReadCompletelyAtConstruction) {
    MemoryInStream empty{Bytes{}};
    InputWindow a(&empty, 0, 252, kCoverage);
    EXPECT_TRUE(empty.reads.empty());
    EXPECT_EQ(a.Info().available, 0u);

    MemoryInStream five{Bytes{1, 2, 3, 4, 5}};
    InputWindow b(&five, 5, 252, kCoverage);
    ASSERT_EQ(five.reads.size(), 1u);
    EXPECT_EQ(five.reads[0], 5u);
    EXPECT_EQ(b.ReadTotal(), 5u);
    EXPECT_EQ(b.Info().available, 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(b.ByteAt(k), k + 1);
}

// Walks inputs around one and two refills: at every position the window
// shows the right bytes ahead (up to 252, through the mirror tail) and behind
// (the whole dictionary reach plus the margin), and Info() counts what is
// left near the end.
TEST(LzInputWindowTest, BytesAheadAndBehindStayCorrectAcrossRefills) {
    for (uint32_t size : {kRing - 1, kRing, kRing + 1, kRing + 64536 + 252, 2 * kRing + 300}) {
        SCOPED_TRACE(size);
        const Bytes data = qeltest::RandomBytes(size, size);
        MemoryInStream in(data);
        InputWindow w(&in, size, 252, kCoverage);
        EXPECT_EQ(w.RingSize(), kRing);
        uint32_t bad = 0;
        for (uint32_t p = 0; p < size; ++p) {
            const uint32_t avail = w.Info().available;
            const uint32_t expected = size - p < 252 ? size - p : 252;
            if (avail != expected) ++bad;
            // Sample a few offsets; all of them at a handful of positions.
            const bool full = p % 4099 == 0 || p + 300 > size;
            for (uint32_t k = 0; k < avail; k += full ? 1 : 61)
                if (w.ByteAt(static_cast<int32_t>(k)) != data[p + k] ||
                    w.Data()[w.Cur() + k] != data[p + k])
                    ++bad;
            const uint32_t reach = p < kCoverage + 1000 ? p : kCoverage + 1000;
            for (uint32_t k = 1; k <= reach; k += full ? 1 : 97)
                if (w.ByteAt(-static_cast<int32_t>(k)) != data[p - k]) ++bad;
            w.Advance();
        }
        EXPECT_EQ(bad, 0u);
        EXPECT_EQ(w.ReadTotal(), size);
        EXPECT_EQ(w.Position(), size);
        // Refills come in blocks of about 64 KB, never beyond the input.
        for (size_t i = 1; i < in.reads.size(); ++i) EXPECT_LE(in.reads[i], 65536u);
    }
}

TEST(LzInputWindowTest, InfoCountsTheBytesLeftNearTheEnd) {
    const Bytes data = qeltest::TextBytes(1000);
    MemoryInStream in(data);
    InputWindow w(&in, 1000, 252, kCoverage);
    for (int i = 0; i < 900; ++i) w.Advance();
    EXPECT_EQ(w.Info().available, 100u);
    EXPECT_EQ(w.Info().cur, 900u);
    EXPECT_EQ(w.LastFull(), 748u);
}

TEST(LzOutputWindowTest, SmallOutputLeavesInOneWriteFromTheDestructor) {
    MemoryOutStream out;
    {
        OutputWindow w(&out, kRing, 252);
        w.Put('x');
        const auto r = w.Copy(0, 10);  // overlapping: repeats the x
        EXPECT_EQ(r.last, 'x');
        EXPECT_EQ(r.afterSource, 'x');
        EXPECT_TRUE(out.writes.empty());
    }
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.data, Bytes(11, 'x'));
}

TEST(LzOutputWindowTest, CopiesAcrossTheRingEndAndFlushesBeforeOverwriting) {
    // A tiny ring makes every path wrap: the data is a sequence of copies of
    // up to 252 bytes at varied distances, checked against a plain vector.
    const uint32_t ring = 1000;
    MemoryOutStream out;
    Bytes expected;
    {
        OutputWindow w(&out, ring, 252);
        uint32_t seed = 7;
        for (int step = 0; step < 3000; ++step) {
            seed = seed * 1103515245 + 12345;
            if (expected.size() < 5 || seed % 3 == 0) {
                const uint8_t c = static_cast<uint8_t>(seed >> 16);
                w.Put(c);
                expected.push_back(c);
                continue;
            }
            // Half of the copies are short ones (up to 32 bytes), which
            // take their own path when the source lies 32 or more back.
            const uint32_t len = 2 + (seed >> 8) % (seed % 2 == 0 ? 31 : 251);
            const uint32_t dist = (seed >> 20) % (expected.size() < 600 ? expected.size() : 600);
            const size_t src = expected.size() - dist - 1;
            for (uint32_t k = 0; k < len; ++k) expected.push_back(expected[src + k]);
            const auto r = w.Copy(dist, len);
            EXPECT_EQ(r.last, expected.back());
            EXPECT_EQ(r.afterSource, expected[src + len]);
        }
    }
    EXPECT_EQ(out.data, expected);
    // Pending bytes leave once fewer than 253 free bytes remain.
    for (size_t i = 0; i + 1 < out.writes.size(); ++i) EXPECT_LE(out.writes[i], ring - 1);
}

TEST(LzOutputWindowTest, DistancesBeforeTheStartCopyZeros) {
    MemoryOutStream out;
    {
        OutputWindow w(&out, kRing, 252);
        w.Put('a');
        w.Copy(kCoverage - 1, 5);
    }
    EXPECT_EQ(out.data, (Bytes{'a', 0, 0, 0, 0, 0}));
}

}  // namespace
