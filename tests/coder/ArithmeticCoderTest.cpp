#include <gtest/gtest.h>

#include <random>

#include "coder/ArithmeticCoder.h"
#include "core/Exceptions.h"
#include "coder/CoderHelpers.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

using namespace qeltest;

namespace {

struct Symbol {
    uint32_t cumLow, cumHigh, total;
};

// Random symbols over random totals up to 8192, with narrow and wide
// intervals and the extremes of both.
std::vector<Symbol> RandomSymbols(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Symbol> out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t total;
        switch (rng() % 4) {
            case 0: total = 8192; break;
            case 1: total = 1 + rng() % 8192; break;
            case 2: total = 2 + rng() % 30; break;
            default: total = 1 << (rng() % 14); break;
        }
        uint32_t a = rng() % total, b = rng() % total;
        if (a > b) std::swap(a, b);
        if (rng() % 3 == 0) b = a;  // count of one
        out.push_back({a, b + 1, total});
    }
    return out;
}

std::vector<uint8_t> Encode(const std::vector<Symbol>& symbols) {
    return EncodedBytes([&](ArithmeticEncoder& encoder) {
        for (const Symbol& s : symbols) encoder.Encode(s.cumLow, s.cumHigh, s.total);
    });
}

// Decodes symbols from data, checking that every target falls inside the
// interval the encoder used.
void ExpectDecodes(const std::vector<uint8_t>& data, uint32_t packedSize, const std::vector<Symbol>& symbols,
                   uint32_t overrunLimit = 0) {
    MemoryInStream in(data);
    ArithmeticDecoder decoder(&in, packedSize, overrunLimit);
    for (size_t i = 0; i < symbols.size(); ++i) {
        const Symbol& s = symbols[i];
        uint32_t t = decoder.GetCumFreq(s.total);
        ASSERT_TRUE(t >= s.cumLow && t < s.cumHigh) << "symbol " << i;
        decoder.Decode(s.cumLow, s.cumHigh, s.total);
    }
}

}  // namespace

TEST(ArithmeticCoder, EmptyStreamIsOneByte) {
    MemoryOutStream out;
    { ArithmeticEncoder encoder(&out); }
    EXPECT_EQ(out.data, std::vector<uint8_t>{0x02});
    EXPECT_EQ(out.writes, std::vector<uint32_t>{1});
}

TEST(ArithmeticCoder, FinishRunsOnce) {
    MemoryOutStream out;
    {
        ArithmeticEncoder encoder(&out);
        encoder.Finish();
        encoder.Finish();
    }
    EXPECT_EQ(out.data, std::vector<uint8_t>{0x02});
}

TEST(ArithmeticCoder, MatchesReferenceEncoder) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::vector<Symbol> symbols = RandomSymbols(20000, seed);
        ReferenceEncoder ref;
        for (const Symbol& s : symbols) ref.Encode(s.cumLow, s.cumHigh, s.total);
        std::vector<uint8_t> data = Encode(symbols);
        ASSERT_EQ(data, ref.Finish()) << "seed " << seed;
        ExpectDecodes(data, static_cast<uint32_t>(data.size()), symbols);
    }
}

// The bit decisions: EncodeBit's stream gives its bits back through both
// DecodeBit and DecodeBitBranching, and the two decoders keep equal
// registers bit by bit, also on a stream cut short (whose bits are no
// longer the encoded ones).
TEST(ArithmeticCoder, BitDecisionsDecodeAlikeBothWays) {
    struct Decision {
        uint32_t bit, split, total;
    };
    std::mt19937 rng(7);
    std::vector<Decision> decisions;
    for (int i = 0; i < 50000; ++i) {
        uint32_t total = rng() % 3 == 0 ? 8190 + rng() % 3 : 2 + rng() % 8191;
        uint32_t split;
        switch (rng() % 4) {
            case 0: split = 1; break;
            case 1: split = total - 1; break;
            default: split = 1 + rng() % (total - 1); break;
        }
        // Mostly the likelier bit, as a model's decisions are.
        const bool likely = rng() % 10 != 0;
        const uint32_t bit = (2 * split >= total) == likely ? 0u : 1u;
        decisions.push_back({bit, split, total});
    }
    const std::vector<uint8_t> data = EncodedBytes([&](ArithmeticEncoder& encoder) {
        for (const Decision& d : decisions) encoder.EncodeBit(d.bit, d.split, d.total);
    });
    for (const uint32_t packedSize : {static_cast<uint32_t>(data.size()), static_cast<uint32_t>(data.size() / 2)}) {
        MemoryInStream in1(data), in2(data);
        ArithmeticDecoder plain(&in1, packedSize), branching(&in2, packedSize);
        for (size_t i = 0; i < decisions.size(); ++i) {
            const Decision& d = decisions[i];
            const uint32_t a = plain.DecodeBit(d.split, d.total);
            const uint32_t b = branching.DecodeBitBranching(d.split, d.total);
            ASSERT_EQ(a, b) << "decision " << i << ", packed size " << packedSize;
            if (packedSize == data.size()) ASSERT_EQ(a, d.bit) << "decision " << i;
            ASSERT_EQ(plain.Value(), branching.Value()) << "decision " << i;
            ASSERT_EQ(plain.BlockPosition(), branching.BlockPosition()) << "decision " << i;
            ASSERT_EQ(plain.HeldBits(), branching.HeldBits()) << "decision " << i;
        }
    }
}

// Prepared decisions coded in runs give EncodeBit's bytes: runs of random
// lengths (empty ones too), a stream long enough to fill more than one
// block inside a run, and stretches of decisions that narrow the interval
// to a sliver across the middle, each leaving a dozen or more follow bits
// owed.
TEST(ArithmeticCoder, PreparedDecisionsCodeAsEncodeBit) {
    struct Decision {
        uint32_t bit, split, total;
    };
    std::mt19937 rng(11);
    std::vector<Decision> decisions;
    while (decisions.size() < 700000) {
        if (rng() % 5000 == 0) {
            // The upper half, then the few lowest counts of it.
            for (uint32_t i = 0, n = 20 + rng() % 60; i < n; ++i) {
                decisions.push_back({1, 4095, 8192});
                decisions.push_back({0, 3, 8192});
            }
            continue;
        }
        const uint32_t total = rng() % 3 == 0 ? 8190 + rng() % 3 : 2 + rng() % 8191;
        const uint32_t split = rng() % 4 == 0 ? total - 1 : 1 + rng() % (total - 1);
        decisions.push_back({static_cast<uint32_t>(rng() % 2), split, total});
    }
    const std::vector<uint8_t> expected = EncodedBytes([&](ArithmeticEncoder& encoder) {
        for (const Decision& d : decisions) encoder.EncodeBit(d.bit, d.split, d.total);
    });
    ASSERT_GT(expected.size(), 2 * kBlockSize);
    const std::vector<uint8_t> prepared = EncodedBytes([&](ArithmeticEncoder& encoder) {
        std::vector<uint64_t> run;
        for (size_t i = 0; i < decisions.size();) {
            run.clear();
            for (size_t n = rng() % 3000; n > 0 && i < decisions.size(); --n, ++i)
                run.push_back(ArithmeticEncoder::PrepareBit(decisions[i].bit, decisions[i].split, decisions[i].total));
            encoder.EncodePrepared(run.data(), run.size());
        }
    });
    EXPECT_EQ(prepared, expected);
}

// From the fresh state a uniform symbol of total 1 << k settles exactly k
// bits, the symbol's bits from the most significant down, and leaves the
// registers fresh again; so direct bits give exact expected streams.
TEST(ArithmeticCoder, CodedBitsEndingOnAByteBoundaryGetNoPadding) {
    // 6 bits of 0b110100 and the closing 0, 1: exactly one byte.
    std::vector<uint8_t> one = EncodedBytes([](ArithmeticEncoder& encoder) { encoder.EncodeDirectBits(0x34, 6); });
    // Stream bits 1,1,0,1,0,0,0,1 packed least significant first.
    EXPECT_EQ(one, std::vector<uint8_t>{0x8B});
    // 14 bits + 2 closing bits: exactly two bytes.
    std::vector<uint8_t> two = EncodedBytes([](ArithmeticEncoder& encoder) { encoder.EncodeDirectBits(0x3FFF, 14); });
    EXPECT_EQ(two, (std::vector<uint8_t>{0xFF, 0xBF}));
    // One bit more needs a third byte, padded with seven zero bits: 15 ones,
    // then the closing 0 and 1.
    std::vector<uint8_t> three = EncodedBytes([](ArithmeticEncoder& encoder) {
        encoder.EncodeDirectBits(0x3FFF, 14);
        encoder.EncodeDirectBits(1, 1);
    });
    EXPECT_EQ(three, (std::vector<uint8_t>{0xFF, 0x7F, 0x01}));
}

TEST(ArithmeticCoder, DirectBitsGoInTenThenSixBitSteps) {
    const uint32_t values[] = {0, 1, 0x3FF, 0x400, 0xABCD, 0xFFFF};
    for (uint32_t v : values) {
        std::vector<uint8_t> direct = EncodedBytes([&](ArithmeticEncoder& encoder) {
            encoder.Encode(1, 2, 3);  // leave the fresh state first
            encoder.EncodeDirectBits(v, 16);
        });
        std::vector<uint8_t> stepped = EncodedBytes([&](ArithmeticEncoder& encoder) {
            encoder.Encode(1, 2, 3);
            encoder.Encode(v & 0x3FF, (v & 0x3FF) + 1, 1024);
            encoder.Encode(v >> 10, (v >> 10) + 1, 64);
        });
        EXPECT_EQ(direct, stepped) << v;
        MemoryInStream in(direct);
        ArithmeticDecoder decoder(&in, static_cast<uint32_t>(direct.size()));
        ASSERT_EQ(decoder.GetCumFreq(3), 1u);
        decoder.Decode(1, 2, 3);
        EXPECT_EQ(decoder.DecodeDirectBits(16), v);
    }
}

TEST(ArithmeticCoder, ZeroDirectBitsCodeNothing) {
    EXPECT_EQ(EncodedBytes([](ArithmeticEncoder& encoder) { encoder.EncodeDirectBits(0xFFFF, 0); }), std::vector<uint8_t>{0x02});
    std::vector<uint8_t> data = EncodedBytes([](ArithmeticEncoder& encoder) { encoder.EncodeDirectBits(0x2A, 7); });
    MemoryInStream in(data);
    ArithmeticDecoder decoder(&in, static_cast<uint32_t>(data.size()));
    const uint32_t pos = decoder.BlockPosition();
    const uint16_t value = decoder.Value();
    const uint64_t bits = decoder.HeldBits();
    EXPECT_EQ(decoder.DecodeDirectBits(0), 0u);
    EXPECT_EQ(decoder.BlockPosition(), pos);
    EXPECT_EQ(decoder.Value(), value);
    EXPECT_EQ(decoder.HeldBits(), bits);
    EXPECT_EQ(decoder.DecodeDirectBits(7), 0x2Au);
}

// Direct bytes of 8 bits each come out as bit-reversed copies, which makes
// the block boundaries easy to check exactly.
TEST(ArithmeticCoder, LongStreamsGoInFullBlocksAndOneShorter) {
    struct Case {
        size_t bytes;
        std::vector<uint32_t> writes;
    };
    const Case cases[] = {{70000, {61440, 8561}}, {61440 * 2 + 5, {61440, 61440, 6}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> input = RandomBytes(c.bytes);
        MemoryOutStream out;
        {
            ArithmeticEncoder encoder(&out);
            for (uint8_t b : input) encoder.EncodeDirectBits(b, 8);
        }
        EXPECT_EQ(out.writes, c.writes);
        ASSERT_EQ(out.data.size(), c.bytes + 1);
        for (size_t i = 0; i < 100; ++i) {
            size_t k = i * (c.bytes / 100);
            uint8_t reversed = 0;
            for (int j = 0; j < 8; ++j) reversed |= static_cast<uint8_t>(((input[k] >> j) & 1) << (7 - j));
            ASSERT_EQ(out.data[k], reversed) << k;
        }
        MemoryInStream in(out.data);
        ArithmeticDecoder decoder(&in, static_cast<uint32_t>(out.data.size()));
        for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(decoder.DecodeDirectBits(8), input[i]) << i;
        EXPECT_EQ(in.reads, c.writes);
    }
}

// 491518 coded bits and the 2 closing bits fill exactly one block.
TEST(ArithmeticCoder, ExactBlockEndFinishesWithAnEmptyWrite) {
    MemoryOutStream out;
    {
        ArithmeticEncoder encoder(&out);
        for (int i = 0; i < 61440 * 8 - 2; ++i) encoder.EncodeDirectBits(i & 1, 1);
    }
    EXPECT_EQ(out.writes, (std::vector<uint32_t>{61440, 0}));
}

TEST(ArithmeticCoder, DecoderFetchesNoMoreThanPackedSize) {
    std::vector<uint8_t> data = RandomBytes(61440 + 100);
    data.resize(61440 * 3);  // bytes that belong to whatever follows
    MemoryInStream in(data);
    {
        ArithmeticDecoder decoder(&in, 61440 + 100);
        for (int i = 0; i < 125000; ++i) decoder.DecodeDirectBits(8);
    }
    EXPECT_EQ(in.reads, (std::vector<uint32_t>{61440, 100, 0}));
    EXPECT_EQ(in.pos, 61540u);
}

TEST(ArithmeticCoder, PackedSizeBelowTwoBytesStillDecodes) {
    std::vector<Symbol> symbols = {{0, 1, 2}, {2, 3, 3}, {5, 8, 8}};
    std::vector<uint8_t> data = Encode(symbols);
    ASSERT_EQ(data.size(), 1u);
    ExpectDecodes(data, 1, symbols);
    // The empty stream, and no stream at all: the decoder starts on zeros.
    ExpectDecodes({0x02}, 1, {});
    ExpectDecodes({}, 0, {{0, 1, 8192}});
}

TEST(ArithmeticCoder, SymbolOfCountOneOutOf8192KeepsAnInterval) {
    // Worst-case width first: drive the range down to its minimum by coding
    // the narrowest symbols at either end, then code every edge symbol.
    std::vector<Symbol> symbols;
    for (int i = 0; i < 2000; ++i) {
        uint32_t c = (i % 3 == 0) ? 0 : (i % 3 == 1 ? 8191 : 4095 + i % 2);
        symbols.push_back({c, c + 1, 8192});
    }
    std::vector<uint8_t> data = Encode(symbols);
    ExpectDecodes(data, static_cast<uint32_t>(data.size()), symbols);
}

// Bytes past the fetched data read as zero: decoding a truncated stream is
// decoding that stream with zeros appended, and any damage decodes the same
// way twice.
TEST(ArithmeticCoder, TruncatedStreamReadsZerosPastItsEnd) {
    std::vector<uint8_t> garbage = RandomBytes(61440 + 300, 7);
    for (uint32_t cut : {0u, 1u, 2u, 1000u, 61440u, 61441u}) {
        std::vector<uint8_t> padded(garbage.begin(), garbage.begin() + cut);
        padded.resize(cut + 70000, 0);
        auto decodeAll = [](const std::vector<uint8_t>& bytes, uint32_t packed) {
            MemoryInStream in(bytes);
            ArithmeticDecoder decoder(&in, packed);
            std::vector<uint32_t> out;
            for (int i = 0; i < 70000; ++i) {
                uint32_t total = 1 + (i * 37) % 8192;
                uint32_t t = decoder.GetCumFreq(total);
                EXPECT_LT(t, total);
                decoder.Decode(t, t + 1, total);
                out.push_back(t);
            }
            return out;
        };
        EXPECT_EQ(decodeAll(garbage, cut), decodeAll(padded, static_cast<uint32_t>(padded.size()))) << cut;
    }
}

// The reciprocal division must equal x / d over its whole domain. The error
// grows with x and matters most just below a multiple of d, so check, for
// every divisor, the top of the range and the residue d - 1 throughout.
TEST(ArithmeticCoder, ReciprocalDivisionIsExact) {
    const uint32_t top = 1u << 28;
    for (uint32_t d = 1; d <= 8192; ++d) {
        for (uint32_t x = top - std::min(top, 4 * d); x <= top; ++x)
            ASSERT_EQ(coderdetail::Divide(x, d), x / d) << x << " / " << d;
        for (uint32_t x = d - 1; x < top; x += d * 97 + 13 * d) {
            ASSERT_EQ(coderdetail::Divide(x, d), x / d) << x << " / " << d;
        }
    }
    EXPECT_EQ(coderdetail::Divide(0x8000u * 8192, 8192), 0x8000u);
}

// With an overrun allowance, sound streams of every length still decode in
// full (they never take more than two bytes past their end), while a decoder
// asked for far more symbols than its data holds stops soon after the end
// with "CRC error" instead of decoding zero padding indefinitely.
TEST(ArithmeticCoder, OverrunLimitStopsOnlyDecodersRunningPastTheirData) {
    for (size_t count : {0u, 1u, 7u, 500u, 200000u}) {
        std::vector<Symbol> symbols = RandomSymbols(count, static_cast<uint32_t>(count) + 3);
        std::vector<uint8_t> data = Encode(symbols);
        ExpectDecodes(data, static_cast<uint32_t>(data.size()), symbols, 16);
    }
    for (uint32_t packed : {0u, 5u, 61440u, 61450u}) {
        std::vector<uint8_t> data = RandomBytes(packed, 11);
        MemoryInStream in(data);
        ArithmeticDecoder decoder(&in, packed, 16);
        uint64_t decoded = 0;
        try {
            // Symbols of count one take 13 bits each: the data runs out fast.
            for (; decoded < 1000000; ++decoded) {
                uint32_t t = decoder.GetCumFreq(8192);
                decoder.Decode(t, t + 1, 8192);
            }
            ADD_FAILURE() << "no error for packed size " << packed;
        } catch (const TTExceptionCodeMessage& e) {
            EXPECT_EQ(e.code, 4);
            EXPECT_STREQ(e.message, "CRC error");
        }
    }
}

namespace {

// One decoding step of every kind the decoder offers, chosen by op.kind.
struct Step {
    uint32_t kind;  // 0 symbol, 1 bit (through a branch for odd splits), 2 bit of total 1 << a, 3 direct bits
    uint32_t a;     // total, shift or bit count
    uint32_t b;     // split, or the target of a symbol
};

template <class Decoder>
uint32_t Take(Decoder& d, const Step& s) {
    switch (s.kind) {
        case 0: {
            const uint32_t t = d.GetCumFreq(s.a);
            // A symbol of count one where the target falls, so any bits decode.
            d.Decode(t, t + 1, s.a);
            return t;
        }
        case 1: return (s.b & 1) != 0 ? d.DecodeBitBranching(s.b, s.a) : d.DecodeBit(s.b, s.a);
        case 2: return d.DecodeBitShift(s.b, s.a);
        default: return d.DecodeDirectBits(s.a);
    }
}

std::vector<Step> RandomSteps(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<Step> steps;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t kind = below(4);
        if (kind == 0) {
            steps.push_back({0, 1 + below(8192), 0});
        } else if (kind == 1) {
            const uint32_t total = 2 + below(8191);
            steps.push_back({1, total, 1 + below(total - 1)});
        } else if (kind == 2) {
            const uint32_t shift = 1 + below(13);
            steps.push_back({2, shift, 1 + below((1u << shift) - 1)});
        } else {
            steps.push_back({3, below(17), 0});
        }
    }
    return steps;
}

// The outcome of decoding steps from data: every value, and the step at
// which the decoder stopped with an error (steps.size() for none).
struct Outcome {
    std::vector<uint32_t> values;
    size_t stopped;
    bool operator==(const Outcome&) const = default;
};

// Through the decoder's own operations, or through register copies that
// live for runs of random length, with steps through the decoder itself
// between some runs.
Outcome DecodeSteps(const std::vector<uint8_t>& data, uint32_t overrunLimit, const std::vector<Step>& steps,
                    bool local) {
    MemoryInStream in(data);
    ArithmeticDecoder decoder(&in, static_cast<uint32_t>(data.size()), overrunLimit);
    std::mt19937 rng(99);
    Outcome out{{}, steps.size()};
    size_t i = 0;
    try {
        while (i < steps.size()) {
            if (!local || rng() % 4 == 0) {
                out.values.push_back(Take(decoder, steps[i++]));
                continue;
            }
            ArithmeticDecoder::Local copy(decoder);
            for (size_t run = 1 + rng() % 3000; run > 0 && i < steps.size(); --run)
                out.values.push_back(Take(copy, steps[i++]));
        }
    } catch (const TTExceptionCodeMessage& e) {
        EXPECT_STREQ(e.message, "CRC error");
        out.stopped = i;
    }
    return out;
}

}  // namespace

// The register copy reads bytes ahead of the bits it takes, so it must give
// the same values as the decoder across block ends, hand its registers back
// intact, and stop at the same step when an allowance past the data runs out.
TEST(ArithmeticCoder, RegisterCopyDecodesAsTheDecoder) {
    struct Case {
        size_t steps;
        uint32_t bytes;  // random data of this size; 0: the steps encoded
        uint32_t overrunLimit;
    };
    const Case cases[] = {{300000, 0, 0}, {300000, 0, 16}, {200000, 61440 + 9, 16}, {20000, 5, 3}, {20000, 0, 1}};
    uint32_t seed = 5;
    for (const Case& c : cases) {
        const std::vector<Step> steps = RandomSteps(c.steps, ++seed);
        std::vector<uint8_t> data = c.bytes != 0 ? RandomBytes(c.bytes, seed) : EncodedBytes([&](ArithmeticEncoder& e) {
            std::mt19937 rng(seed);
            for (const Step& s : steps) {
                const uint32_t x = static_cast<uint32_t>(rng());
                switch (s.kind) {
                    case 0: e.Encode(x % s.a, x % s.a + 1, s.a); break;
                    case 1: e.EncodeBit(x & 1, s.b, s.a); break;
                    case 2: e.EncodeBitShift(x & 1, s.b, s.a); break;
                    default: e.EncodeDirectBits(x, s.a); break;
                }
            }
        });
        const Outcome own = DecodeSteps(data, c.overrunLimit, steps, false);
        const bool expectStop = c.bytes != 0;
        EXPECT_EQ(own.stopped < steps.size(), expectStop) << c.steps << " " << c.bytes;
        EXPECT_TRUE(DecodeSteps(data, c.overrunLimit, steps, true) == own) << c.steps << " " << c.bytes;
    }
}

// The register copy counts both scalings in one step; it must agree with the
// halves followed by the middle scalings for every pair of registers: every
// low against the narrow ranges, where the runs are long, and a spread of
// wide ones.
TEST(ArithmeticCoder, BothScalingsCountedAtOnce) {
    for (uint32_t low = 0; low < 0x8000; ++low) {
        for (uint32_t width = 0; low + width < 0x8000; width = width < 300 ? width + 1 : width * 9 / 8 + 7) {
            const uint32_t high = low + width;
            const uint32_t n = coderdetail::SharedBits(low, high);
            const uint32_t halvedLow = (low << n) & 0x7FFF;
            const uint32_t halvedHigh = ((high << n) | ((1u << n) - 1)) & 0x7FFF;
            const uint32_t m = coderdetail::MiddleBits(halvedLow, halvedHigh);
            const uint32_t s = coderdetail::ScaledBits(low, high);
            ASSERT_EQ(s, n + m) << low << " " << high;
            ASSERT_EQ((low << s) & 0x3FFF, (halvedLow << m) & 0x3FFF) << low << " " << high;
        }
    }
}
