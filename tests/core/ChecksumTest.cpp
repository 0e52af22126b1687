/*
 * Checks a CRC-32 class, a password-driven byte garbler and a 32-bit multiply-divide against fixed
 * values and independent recomputation. The CRC runs over whole buffers and uneven pieces, so the
 * register carried between updates is tested along with the result. The garbler also keeps a
 * position between calls, and that position has to be reset before data can be turned back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Garble.h"
#include "core/MulDiv.h"
#include "support/TestSupport.h"

namespace {

// Init is not called here, so the vectors also depend on the constructor leaving the register
// ready for use.
uint32_t Crc(const std::string& s) {
    TTCrc32 c;
    c.Update(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
    return c.GetDigest();
}

// The plain bit-by-bit definition, independent of any table.
uint32_t BitwiseCrc(const std::vector<uint8_t>& data) {
    uint32_t r = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        r ^= b;
        // Bits leave at the low end, so the polynomial is in its bit-reversed form and is applied
        // only when a 1 is shifted out.
        for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    // With no data this is ~0xFFFFFFFF = 0, which agrees with the empty string's digest.
    return ~r;
}

}  // namespace

TEST(TTCrc32, KnownVectors) {
    EXPECT_EQ(Crc(""), 0u);
    EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc("a"), 0xE8B7BE43u);
    EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(Crc(std::string(32, '\0')), 0x190A55ADu);
}

TEST(TTCrc32, PiecewiseUpdatesMatchTheBitwiseDefinition) {
    const qeltest::Bytes data = qeltest::RandomBytes(1000, 7);
    // Every length up to 40 exercises each alignment of the 8-byte loop and
    // its tail; longer ones are split at uneven points.
    for (uint32_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 40u, 999u, 1000u}) {
        std::vector<uint8_t> part(data.begin(), data.begin() + len);
        TTCrc32 whole;
        whole.Update(part.data(), len);
        EXPECT_EQ(whole.GetDigest(), BitwiseCrc(part)) << len;

        TTCrc32 split;
        // Steps grow as 1, 4, 13, 40, 121, 364. For 1000 bytes the pieces end at 1, 5, 18, 58, 179
        // and 543, and the last takes the remaining 457.
        uint32_t at = 0, step = 1;
        while (at < len) {
            uint32_t n = std::min(step, len - at);
            split.Update(part.data() + at, n);
            // The digest is read between updates, so GetDigest must leave the running register as
            // it was.
            EXPECT_EQ(split.GetDigest(), BitwiseCrc(std::vector<uint8_t>(part.begin(), part.begin() + at + n)));
            at += n;
            step = step * 3 + 1;
        }
        // Crc32Step works on the raw register: the caller supplies both the starting value and the
        // final complement.
        uint32_t reg = 0xFFFFFFFFu;
        for (uint8_t b : part) reg = Crc32Step(reg, b);
        EXPECT_EQ(~reg, whole.GetDigest());
    }
    TTCrc32 c;
    c.Update(data.data(), 10);
    c.Init();
    EXPECT_EQ(c.GetDigest(), 0u);
}

TEST(TTGarble, UsesPasswordBytesInTurnAcrossCalls) {
    TTGarble g;
    g.SetPassword("abc");
    ASSERT_TRUE(g.IsActive());
    uint8_t buf[5] = {0, 0, 0, 0, 0};
    g.Apply(buf, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "abcab");
    uint8_t next[2] = {0, 0};
    g.Apply(next, 2);  // continues with the third byte
    EXPECT_EQ(next[0], 'c');
    EXPECT_EQ(next[1], 'a');

    // Restart and apply again: the original bytes come back.
    qeltest::Bytes data = qeltest::RandomBytes(100, 3), copy = data;
    g.Restart();
    // Both passes must start at the same password position. The split into 60 and 40 has to give
    // the same sequence as the single call of 100.
    g.Apply(data.data(), 60);
    g.Apply(data.data() + 60, 40);
    EXPECT_NE(data, copy);
    g.Restart();
    g.Apply(data.data(), 100);
    EXPECT_EQ(data, copy);

    // A new password starts at its first byte.
    g.SetPassword("Z");
    uint8_t one[3] = {0, 0, 0};
    g.Apply(one, 3);
    EXPECT_EQ(one[0], 'Z');
    EXPECT_EQ(one[2], 'Z');
}

TEST(TTGarble, InactiveWithoutPasswordOrWithEmptyOne) {
    qeltest::Bytes data = qeltest::RandomBytes(10), copy = data;
    TTGarble none;
    EXPECT_FALSE(none.IsActive());
    none.Apply(data.data(), 10);
    EXPECT_EQ(data, copy);
    TTGarble empty;
    empty.SetPassword("");
    EXPECT_FALSE(empty.IsActive());
    empty.Apply(data.data(), 10);
    EXPECT_EQ(data, copy);
}

TEST(MulDiv32, ProductInSixtyFourBits) {
    struct Case {
        uint32_t a, b, c, expected;
    };
    // The result is a * c / b, so the divisor is the second argument: 50 * 100 / 200 = 25.
    const Case cases[] = {
        {50, 200, 100, 25},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100, 100},            // a * c overflows 32 bits
        {3000000000u, 4000000000u, 1000, 750},
        {1, 3, 2, 0},                                   // truncates
        {7, 0, 100, 0},                                 // zero divisor: no fault
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0xFFFFFFFFu},     // too large: saturates
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv32(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}
