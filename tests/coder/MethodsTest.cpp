/*
 * Packs generated inputs with the store and method 1 encoders over memory streams, unpacks them,
 * and checks the bytes, the read and write sizes, and the behaviour on damaged data and failing
 * writes. Compress and Expand carry the data: a coder is built on the streams, RunCoder drives it
 * to the full size, and the coder is destroyed before the output is returned, because method 1
 * writes its last bytes in its destructor. Other tests set target and call Code directly, or step
 * the bit counts by hand, to pin down block sizes and model updates exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "coder/CoderHelpers.h"
#include "methods/Method1.h"
#include "methods/Store.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

using namespace qeltest;

namespace {

// Keeps the latest reported position in last, which Expand compares with the full size. It stays 0
// when the size is 0, as RunCoder then reports no progress. The step is 10000 for the inputs
// below, since even 150000 / 100 is just 1500.
struct QuietCallback : TTProgressCallback {
    void StartItem(const char*) override {}
    void BeginProgress(uint32_t) override {}
    void Progress(uint32_t done) override { last = done; }
    void EndItem(uint32_t) override {}
    uint32_t ProgressStep(uint32_t total) override { return std::max<uint32_t>(total / 100, 10000); }
    uint32_t last = 0;
};

struct Input {
    std::string name;
    Bytes data;
};

// Two sizes sit on and just past the 61440-byte block to exercise its edge. The names matter: the
// method 1 round trip picks its packed-size checks by them, so renaming an entry can silently drop
// a check.
std::vector<Input> Inputs() {
    Bytes mixed = TextBytes(30000, 2);
    Bytes noise = RandomBytes(30000, 3);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    return {
        {"empty", {}},
        {"one byte", {0xA5}},
        {"zero byte", {0x00}},
        {"block", RandomBytes(61440, 4)},
        {"block plus one", TextBytes(61441, 5)},
        {"run", RunBytes(150000, 0)},
        {"ones", RunBytes(70000, 0xFF)},
        {"random", RandomBytes(130000, 6)},
        {"text", TextBytes(100000, 7)},
        {"binary", BinaryBytes(80000, 8)},
        {"mixed", mixed},
    };
}

template <class Encoder>
Bytes Compress(const Bytes& data) {
    MemoryInStream in(data);
    MemoryOutStream out;
    QuietCallback cb;
    {
        Encoder encoder(&in, static_cast<uint32_t>(data.size()), &out);
        RunCoder(encoder, static_cast<uint32_t>(data.size()), cb);
        EXPECT_EQ(encoder.processed, data.size());
    }
    EXPECT_EQ(in.pos, data.size());  // read exactly the input
    return out.data;
}

// thirdArgument goes to the decoder's constructor as it is. The method 1 tests pass the packed
// size; the store test passes the unpacked size, which is the same number there.
template <class Decoder>
Bytes Expand(const Bytes& packed, uint32_t thirdArgument, uint32_t size) {
    MemoryInStream in(packed);
    MemoryOutStream out;
    QuietCallback cb;
    {
        Decoder decoder(&out, &in, thirdArgument);
        RunCoder(decoder, size, cb);
        EXPECT_EQ(cb.last, size);
    }
    return out.data;
}

}  // namespace

TEST(StoreMethod, RoundTripsAndCopiesInBlocks) {
    for (const Input& input : Inputs()) {
        Bytes packed = Compress<TTStoreEncoder>(input.data);
        EXPECT_EQ(packed, input.data) << input.name;
        uint32_t size = static_cast<uint32_t>(input.data.size());
        EXPECT_EQ(Expand<TTStoreDecoder>(packed, size, size), input.data) << input.name;
    }
}

TEST(StoreMethod, BlockSizes) {
    struct Case {
        uint32_t size;
        std::vector<uint32_t> blocks;
    };
    // 130000 splits as 2 * 61440 + 7120, so its last block is short. Size 0 must cause no read and
    // no write.
    const Case cases[] = {{0, {}}, {61440, {61440}}, {61441, {61440, 1}}, {130000, {61440, 61440, 7120}}};
    for (const Case& c : cases) {
        MemoryInStream in(RandomBytes(c.size));
        MemoryOutStream out;
        TTStoreEncoder encoder(&in, c.size, &out);
        encoder.target = 1;  // even a small target moves a whole block
        encoder.Code();
        EXPECT_EQ(encoder.processed, c.blocks.empty() ? 0u : c.blocks[0]);
        encoder.target = c.size;
        encoder.Code();
        // The target is already reached, so this call must leave the recorded reads and writes
        // unchanged.
        encoder.Code();  // nothing left
        EXPECT_EQ(encoder.processed, c.size);
        EXPECT_EQ(in.reads, c.blocks) << c.size;
        EXPECT_EQ(out.writes, c.blocks) << c.size;
    }
}

TEST(Method1, RoundTrips) {
    for (const Input& input : Inputs()) {
        Bytes packed = Compress<TTMethod1Encoder>(input.data);
        uint32_t size = static_cast<uint32_t>(input.data.size());
        EXPECT_EQ(Expand<TTMethod1Decoder>(packed, static_cast<uint32_t>(packed.size()), size), input.data)
            << input.name;
        if (input.name == "run") {
            EXPECT_LT(packed.size(), input.data.size() / 50);
        }
        // Closing a stream with nothing coded yields 2 bits; in the reference encoder a zero byte
        // puts 3 bits before them. Either way the result fits in one byte.
        if (input.name == "empty" || input.name == "zero byte") {
            EXPECT_EQ(packed.size(), 1u) << input.name;  // the decoder starts on under 2 bytes
        }
    }
}

TEST(Method1, FirstBitsOfAByte) {
    // 0x01 codes 1, 0, 0, 0, 0, 0, 0, 0; the first bit with weights (1, 1).
    Bytes viaModel = EncodedBytes([](ArithmeticEncoder& encoder) {
        BitCounts counts;
        counts.EncodeByte(encoder, 0x01);
        EXPECT_EQ(counts.zeros, 8);
        EXPECT_EQ(counts.ones, 2);
    });
    Bytes viaTriples = EncodedBytes([](ArithmeticEncoder& encoder) {
        encoder.Encode(1, 2, 2);
        // After the leading 1 the counts are 1 zero and 2 ones, so the first 0 is coded as [0, 1)
        // of 3 and the seventh as [0, 7) of 9. This order holds because the lowest bit goes first.
        for (uint32_t z = 1; z <= 7; ++z) encoder.Encode(0, z, z + 2);
    });
    EXPECT_EQ(viaModel, viaTriples);
    BitCounts fresh;
    EXPECT_EQ(fresh.limit, 2000);
}

TEST(Method1, HalvesAfterTheBitCodedWithTotal1999) {
    BitCounts counts;
    uint32_t bit = 1;
    // Adapt returns the total from before its update. These 1997 bits are 999 ones and 998 zeros,
    // added to starting counts of 1 and 1.
    for (int i = 1; i < 1998; ++i, bit ^= 1) EXPECT_EQ(counts.Adapt(bit), static_cast<uint32_t>(i + 1));
    EXPECT_EQ(counts.zeros, 999);
    EXPECT_EQ(counts.ones, 1000);
    EXPECT_EQ(counts.Adapt(0), 1999u);  // the 1998th bit
    // The zeros rise to 1000 first, the total of 2000 triggers the halving, and (1000 + 1) >> 1
    // gives 500 for both.
    EXPECT_EQ(counts.zeros, 500);
    EXPECT_EQ(counts.ones, 500);
    EXPECT_EQ(counts.Adapt(1), 1000u);
}

// Damaged packed data must decode to exactly the asked number of bytes,
// deterministically and without touching memory outside the coder's block.
TEST(Method1, DamagedStreamsDecodeWithoutFault) {
    Bytes data = TextBytes(70000, 9);
    Bytes packed = Compress<TTMethod1Encoder>(data);
    uint32_t size = static_cast<uint32_t>(data.size());
    Bytes flipped = packed;
    for (size_t i = 5; i < flipped.size(); i += 997) flipped[i] ^= 0x5A;
    struct Case {
        std::string name;
        Bytes bytes;
        uint32_t packedSize;
    };
    const Case cases[] = {
        {"flipped", flipped, static_cast<uint32_t>(flipped.size())},
        {"truncated", Bytes(packed.begin(), packed.begin() + packed.size() / 3),
         static_cast<uint32_t>(packed.size() / 3)},
        {"empty", {}, 0},
        {"garbage", RandomBytes(200, 10), 200},
    };
    // Even the empty stream has to yield 70000 bytes, so decoding must go on after the input ends.
    // Expanding twice catches output that depends on leftover state.
    for (const Case& c : cases) {
        Bytes first = Expand<TTMethod1Decoder>(c.bytes, c.packedSize, size);
        EXPECT_EQ(first.size(), data.size()) << c.name;
        EXPECT_EQ(first, Expand<TTMethod1Decoder>(c.bytes, c.packedSize, size)) << c.name;
    }
}

TEST(Method1, EncoderWriteFailures) {
    Bytes data = RandomBytes(1000);
    // A failing closing write surfaces from the destructor.
    {
        MemoryInStream in(data);
        MemoryOutStream out;
        out.failAt = 0;
        // The encoder lives inside the lambda so that its destructor runs within EXPECT_THROW.
        // Destructors are noexcept by default, so this one has to permit exceptions for the error
        // to get out instead of ending the program.
        auto run = [&] {
            TTMethod1Encoder encoder(&in, 1000, &out);
            encoder.target = 1000;
            encoder.Code();
        };
        EXPECT_THROW(run(), std::runtime_error);
    }
    // While another exception unwinds, the closing write's failure is
    // swallowed and the first exception arrives intact.
    {
        MemoryInStream in(data);
        MemoryOutStream out;
        out.failAt = 0;
        auto run = [&] {
            TTMethod1Encoder encoder(&in, 1000, &out);
            // Nothing has been coded, yet closing still has bytes to write. An exception leaving
            // the destructor during unwinding would call std::terminate.
            throw std::logic_error("first");
        };
        EXPECT_THROW(run(), std::logic_error);
    }
}

TEST(Method1, DecoderWritesHeldBytesWhenDestroyed) {
    Bytes data = TextBytes(61440 + 10, 12);
    Bytes packed = Compress<TTMethod1Encoder>(data);
    MemoryInStream in(packed);
    MemoryOutStream out;
    {
        TTMethod1Decoder decoder(&out, &in, static_cast<uint32_t>(packed.size()));
        decoder.target = static_cast<uint32_t>(data.size());
        decoder.Code();
        // One full block is out; the other 10 bytes stay in the decoder until it is destroyed, so
        // output read at this point is short.
        EXPECT_EQ(out.writes, std::vector<uint32_t>{61440});
    }
    EXPECT_EQ(out.writes, (std::vector<uint32_t>{61440, 10}));
    EXPECT_EQ(out.data, data);
}

// Method 1's bytes against the model's steps taken literally (weights,
// totals, halving at limit) through the bit-by-bit reference encoder.
TEST(Method1, BytesMatchTheReferenceModel) {
    Bytes data = BinaryBytes(20000, 13);
    Bytes noise = RandomBytes(3000, 14);
    data.insert(data.end(), noise.begin(), noise.end());
    ReferenceEncoder ref;
    uint32_t zeros = 1, ones = 1;
    for (uint8_t byte : data) {
        for (int k = 0; k < 8; ++k) {
            // Bits go lowest first. A 1 takes the upper interval [zeros, t) and a 0 the lower one
            // [0, zeros).
            uint32_t bit = (byte >> k) & 1u, t = zeros + ones;
            if (bit)
                ref.Encode(zeros, t, t);
            else
                ref.Encode(0, zeros, t);
            (bit ? ones : zeros) += 1;
            // t is the total before this bit, so t + 1 is the updated one. Rounding up keeps a
            // count of 1 at 1; a zero count would leave its bit an empty interval, which cannot be
            // coded.
            if (t + 1 >= 2000) {
                zeros = (zeros + 1) >> 1;
                ones = (ones + 1) >> 1;
            }
        }
    }
    EXPECT_EQ(Compress<TTMethod1Encoder>(data), ref.Finish());
}
