// Text engine (methods 5 and 6): the model's fixed figures, round trips at
// every table size across aging passes, encoder/decoder agreement down to
// the tables, and decoding of damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "coder/ArithmeticCoder.h"
#include "core/Crc32.h"
#include "core/Exceptions.h"
#include "methods/SoundFilter.h"
#include "methods/TextCoder.h"
#include "methods/TextModel.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

using qeltest::Bytes;
using qeltest::MemoryInStream;
using qeltest::MemoryOutStream;

namespace {

// Past two aging passes (at 65536 and 131072 bytes).
constexpr uint32_t kRoundTripSize = 140000;

// Method 5 (memory > 0) or method 6 (memory 0).
TextParameters Mode(uint32_t memory) { return memory ? TextParameters::ForMemory(memory) : TextParameters::ForSound(); }

Bytes Encode(const TextParameters& parameters, const Bytes& input, uint32_t step = 50000, bool wide = true) {
    MemoryInStream in(input);
    MemoryOutStream out;
    {
        TTTextEncoder encoder(&in, static_cast<uint32_t>(input.size()), &out, parameters);
        encoder.UseWideForms(wide);
        const uint32_t size = static_cast<uint32_t>(input.size());
        while (encoder.processed < size) {
            encoder.target = std::min(size, encoder.processed + step);
            encoder.Code();
        }
    }
    return out.data;
}

Bytes Decode(const TextParameters& parameters, const Bytes& packed, uint32_t size, uint32_t step = 50000) {
    MemoryInStream in(packed);
    MemoryOutStream out;
    {
        TTTextDecoder decoder(&out, &in, static_cast<uint32_t>(packed.size()), parameters);
        while (decoder.processed < size) {
            decoder.target = std::min(size, decoder.processed + step);
            decoder.Code();
        }
    }
    return out.data;
}

// The invariants that keep every table index and coder interval valid.
void ExpectModelInvariants(TTTextModel& model) {
    const TextContext* c = model.ContextTable();
    for (uint32_t i = 0; i < model.TableSize(); ++i) {
        ASSERT_LE(c[i].Zeros() + c[i].Ones(), 56) << "context " << i;
        // One word for each pair of counts, equal counts included.
        ASSERT_EQ(c[i].counts, PackCounts(c[i].Zeros(), c[i].Ones())) << "context " << i;
    }
    for (uint32_t row = 0; row < model.HistorySize() * 8; ++row) {
        for (uint32_t z = 0; z < 57; ++z) {
            for (uint32_t o = 0; z + o <= 56; ++o) {
                const TextState& s = model.StateAt(z, o, row / 8, row % 8);
                ASSERT_GE(s.zeroCount, 1) << "state " << z << " " << o << " " << row;
                ASSERT_LT(s.zeroCount, s.total) << "state " << z << " " << o << " " << row;
                ASSERT_LE(s.total, kTextTotalLimit) << "state " << z << " " << o << " " << row;
            }
        }
    }
}

}  // namespace

TEST(TextModel, GrowthCountDoublesThenGrowsByATenth) {
    const uint32_t expected[] = {2, 3, 5, 9, 17, 33, 36, 39, 42, 46, 50};
    for (uint32_t n = 0; n < std::size(expected); ++n) EXPECT_EQ(GrowthCount(n), expected[n]) << n;
    EXPECT_EQ(GrowthCount(200), 8180u);
}

TEST(TextModel, MemorySettingsSelectTableSizes) {
    const std::pair<uint32_t, uint32_t> settings[] = {
        {4, 710123}, {10, 2210123}, {16, 3610123}, {32, 7810123}};
    for (auto [mb, m] : settings) {
        EXPECT_EQ(TextParameters::ForMemory(mb).tableSize, m);
        EXPECT_EQ(TextParameters::ForMemory(mb).historySize, 6u);
    }
    EXPECT_EQ(TextParameters::ForSound().tableSize, 710123u);
    EXPECT_EQ(TextParameters::ForSound().historySize, 3u);
    // The model is built for those two history sizes only.
    EXPECT_THROW(TTTextModel(TextParameters{5, 710123}), TTExceptionMessage);

    for (uint32_t bad : {0u, 5u, 8u, 64u}) {
        try {
            TextParameters::ForMemory(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const TTExceptionMessage& e) {
            EXPECT_STREQ(e.message, "Bad Mem (m5) dictSize");
        }
    }
}

// A context's word of counts gives back both counts, and its low byte
// leaves room for the second row of a run of cells.
TEST(TextModel, CountWordsHoldBothCounts) {
    for (uint32_t z = 0; z < 57; ++z) {
        for (uint32_t o = 0; z + o <= 56; ++o) {
            const TextContext e = {0, static_cast<uint16_t>(PackCounts(z, o))};
            ASSERT_EQ(e.Zeros(), z) << z << " " << o;
            ASSERT_EQ(e.Ones(), o) << z << " " << o;
            ASSERT_LT(e.counts, kTextCountWords);
            ASSERT_LT(e.counts & 0xFF, 128u);
        }
    }
}

// Every (count pair, order, bit position) has a cell of its own inside the
// table: the rows that share a run of cells must not overlap.
TEST(TextModel, StateCellsAreDistinct) {
    TTTextModel model(TextParameters::ForMemory(4));
    std::vector<bool> used(model.StateCount());
    for (uint32_t row = 0; row < model.HistorySize() * 8; ++row) {
        for (uint32_t z = 0; z < 57; ++z) {
            for (uint32_t o = 0; z + o <= 56; ++o) {
                const size_t i = &model.StateAt(z, o, row / 8, row % 8) - model.StateTable();
                ASSERT_LT(i, used.size());
                ASSERT_FALSE(used[i]) << z << " " << o << " " << row;
                used[i] = true;
            }
        }
    }
}

TEST(TextModel, StateTableStartsFromGrowthCounts) {
    TTTextModel model(TextParameters::ForSound());
    const uint32_t n = model.HistorySize();
    auto at = [&](uint32_t z, uint32_t o, uint32_t order, uint32_t bit) {
        EXPECT_LT(order, n);
        return model.StateAt(z, o, order, bit);
    };
    EXPECT_EQ(at(0, 0, 0, 0).zeroCount, 1);
    EXPECT_EQ(at(0, 0, 0, 0).total, 3);
    EXPECT_EQ(at(0, 5, 2, 7).zeroCount, 1);
    EXPECT_EQ(at(0, 5, 2, 7).total, 34);
    EXPECT_EQ(at(4, 0, 1, 3).zeroCount, 17);
    EXPECT_EQ(at(4, 0, 1, 3).total, 18);
    EXPECT_EQ(at(3, 7, 0, 0).zeroCount, 6);
    EXPECT_EQ(at(3, 7, 0, 0).total, 20);
    EXPECT_EQ(at(28, 28, 2, 7).zeroCount, 56);
    EXPECT_EQ(at(28, 28, 2, 7).total, 112);
    EXPECT_EQ(at(21, 35, 2, 6).zeroCount, 42);
    EXPECT_EQ(at(21, 35, 2, 6).total, 112);
}

TEST(TextModel, StateTotalsAreHalvedAt8191) {
    TextState s = {4000, 8190};
    CountStateBit(s, 1);
    EXPECT_EQ(s.total, 4096);
    EXPECT_EQ(s.zeroCount, 2000);

    s = {8189, 8190};
    CountStateBit(s, 0);
    EXPECT_EQ(s.total, 4096);
    EXPECT_EQ(s.zeroCount, 4095);  // rounded up; the one-interval stays non-empty

    s = {10, 8189};
    CountStateBit(s, 1);
    EXPECT_EQ(s.total, 8190);  // 8190 itself stands
    EXPECT_EQ(s.zeroCount, 10);
}

TEST(TextModel, AgingHalvesWellUsedContextsEvery65536Bytes) {
    TTTextModel model(TextParameters::ForMemory(4));
    struct Entry {
        uint8_t zeros, ones, agedZeros, agedOnes;
    };
    const Entry entries[] = {
        {2, 9, 1, 5},  {1, 20, 1, 20}, {20, 1, 20, 1}, {6, 5, 3, 3},
        {5, 5, 5, 5},  {0, 40, 0, 40}, {2, 2, 2, 2}, {28, 28, 14, 14},
        // Counts that become equal: the word must be the one of the equal pair.
        {9, 10, 5, 5}, {11, 10, 6, 5}, {21, 22, 11, 11},
    };
    TextContext* table = model.ContextTable();
    // Inside the table, and its last entries, where the pass's wide steps
    // end and the rest are taken one at a time.
    const uint32_t starts[] = {1000, model.TableSize() - static_cast<uint32_t>(std::size(entries))};
    for (const uint32_t start : starts)
        for (uint32_t i = 0; i < std::size(entries); ++i)
            table[start + i] = {static_cast<uint16_t>(i),
                                static_cast<uint16_t>(PackCounts(entries[i].zeros, entries[i].ones))};
    for (uint32_t i = 0; i < kTextAgePeriod - 1; ++i) model.Age();
    EXPECT_EQ(table[1000].Zeros(), 2);  // not yet
    model.Age();
    for (const uint32_t start : starts) {
        for (uint32_t i = 0; i < std::size(entries); ++i) {
            EXPECT_EQ(table[start + i].check, i);
            EXPECT_EQ(table[start + i].Zeros(), entries[i].agedZeros) << start + i;
            EXPECT_EQ(table[start + i].Ones(), entries[i].agedOnes) << start + i;
            EXPECT_EQ(table[start + i].counts, PackCounts(entries[i].agedZeros, entries[i].agedOnes)) << start + i;
        }
    }
}

TEST(TextModel, MissingContextsAreCreatedAtTheirHashes) {
    // A context of bytes b1 ... bn sits at sum (314 bi + 2718) 314^(n-i) mod M
    // plus the partial byte, with check sum (271 bi + 3141) 271^(n-i) mod 51233
    // plus the partial byte. Coding "abc" creates "a" and "ab" with the first
    // decision's partial byte 0x80 when they are not found.
    const uint64_t m = TextParameters::ForMemory(4).tableSize;
    TTTextModel model(TextParameters::ForMemory(4));
    MemoryOutStream sink;
    {
        ArithmeticEncoder coder(&sink);
        for (uint8_t x : {'a', 'b', 'c'}) model.EncodeByte(coder, x);
    }
    const uint64_t a = 'a', b = 'b';
    const uint64_t index1 = (314 * a + 2718) % m;
    const uint64_t check1 = (271 * a + 3141) % kTextCheckModulus;
    const uint64_t index2 = ((314 * a + 2718) * 314 + 314 * b + 2718) % m;
    const uint64_t check2 = ((271 * a + 3141) * 271 + 271 * b + 3141) % kTextCheckModulus;
    const TextContext* table = model.ContextTable();
    EXPECT_EQ(table[(index1 + 0x80) % m].check, (check1 + 0x80) % kTextCheckModulus);
    EXPECT_EQ(table[(index2 + 0x80) % m].check, (check2 + 0x80) % kTextCheckModulus);
    // The order-0 context of the first decision has seen one 0 bit of each byte.
    EXPECT_EQ(table[0x80].check, 0x80);
    EXPECT_EQ(table[0x80].Zeros(), 3);
    EXPECT_EQ(table[0x80].Ones(), 0);
}

TEST(TextCoder, FirstByteIsCodedAtOrderZeroWithFreshStates) {
    // Every context of the first byte is a partial-byte value never seen, so
    // each of its eight decisions uses the order-0 state of counts (0, 0):
    // P(0) = 1 / 3.
    const uint8_t x = 0x4D;
    Bytes expected;
    {
        MemoryOutStream out;
        {
            ArithmeticEncoder coder(&out);
            for (int bit = 7; bit >= 0; --bit) {
                if ((x >> bit) & 1)
                    coder.Encode(1, 3, 3);
                else
                    coder.Encode(0, 1, 3);
            }
        }
        expected = out.data;
    }
    for (uint32_t memory : {10u, 0u}) {
        EXPECT_EQ(Encode(Mode(memory), Bytes{x}), expected) << memory;
    }
}

TEST(TextCoder, RoundTripsAtEverySetting) {
    const Bytes inputs[] = {
        qeltest::TextBytes(kRoundTripSize, 5),
        qeltest::BinaryBytes(kRoundTripSize, 6),
        qeltest::RunBytes(kRoundTripSize, 'x'),
        qeltest::RandomBytes(kRoundTripSize, 7),
    };
    const char* names[] = {"text", "binary", "runs", "random"};
    for (uint32_t memory : {4u, 10u, 16u, 32u, 0u}) {
        for (size_t k = 0; k < std::size(inputs); ++k) {
            SCOPED_TRACE(testing::Message() << names[k] << " memory " << memory);
            const Bytes packed = Encode(Mode(memory), inputs[k]);
            EXPECT_EQ(Decode(Mode(memory), packed, kRoundTripSize, 65537), inputs[k]);
            if (k == 0) EXPECT_LT(packed.size(), kRoundTripSize / 4);  // the model finds the words
            if (k == 2) EXPECT_LT(packed.size(), 200u);
            if (k == 3) EXPECT_LT(packed.size(), kRoundTripSize + kRoundTripSize / 50);
        }
    }
}

TEST(TextCoder, EmptyAndTinyInputs) {
    const Bytes empty = Encode(TextParameters::ForMemory(4), Bytes{});
    EXPECT_EQ(empty, (Bytes{0x02}));  // only the coder's closing bits
    EXPECT_TRUE(Decode(TextParameters::ForMemory(4), empty, 0).empty());
    for (const Bytes& input : {Bytes{0}, Bytes{0xFF}, Bytes{'a', 'b'}, Bytes{1, 2, 3, 4, 5, 6, 7}}) {
        const Bytes packed = Encode(TextParameters::ForMemory(4), input, 1);
        EXPECT_EQ(Decode(TextParameters::ForMemory(4), packed, static_cast<uint32_t>(input.size()), 1), input);
    }
}

TEST(TextCoder, EncoderStopsAtTheEndOfItsInput) {
    const Bytes input = qeltest::TextBytes(100, 1);
    MemoryInStream in(input);
    MemoryOutStream out;
    TTTextEncoder encoder(&in, 100, &out, TextParameters::ForMemory(4));
    encoder.target = 1000;
    encoder.Code();
    EXPECT_EQ(encoder.processed, 100u);
}

TEST(TextCoder, Methods5And6GiveDifferentStreams) {
    const Bytes input = qeltest::TextBytes(20000, 3);
    const Bytes m5 = Encode(TextParameters::ForMemory(4), input);
    const Bytes m6 = Encode(TextParameters::ForSound(), input);
    EXPECT_NE(m5, m6);
    EXPECT_EQ(Decode(TextParameters::ForSound(), m6, 20000), input);
}

TEST(TextCoder, SoundChainRoundTrips) {
    // Method 6 as the chains build it: sound filter, then the text engine.
    Bytes wave(kRoundTripSize);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<uint8_t>(128 + 60 * ((i / 40) % 2 ? 1 : -1) + (i * 7) % 5);
    MemoryInStream file(wave);
    MemoryOutStream packed;
    {
        TTSoundInFilter sound(&file);
        TTTextEncoder encoder(&sound, kRoundTripSize, &packed, TextParameters::ForSound());
        encoder.target = kRoundTripSize;
        encoder.Code();
    }
    EXPECT_LT(packed.data.size(), kRoundTripSize / 4);
    MemoryInStream in(packed.data);
    MemoryOutStream restored;
    {
        TTSoundOutFilter sound(&restored);
        TTTextDecoder decoder(&sound, &in, static_cast<uint32_t>(packed.data.size()), TextParameters::ForSound());
        decoder.target = kRoundTripSize;
        decoder.Code();
    }
    EXPECT_EQ(restored.data, wave);
}

TEST(TextModel, EncoderAndDecoderLeaveIdenticalTables) {
    const Bytes input = qeltest::TextBytes(70000, 11);
    for (uint32_t memory : {4u, 0u}) {
        SCOPED_TRACE(memory);
        TTTextModel encoderModel(Mode(memory));
        MemoryOutStream packed;
        {
            ArithmeticEncoder coder(&packed);
            for (uint8_t x : input) {
                encoderModel.EncodeByte(coder, x);
                encoderModel.Age();
            }
        }
        // The decoder's form for newer processors (where this one has it)
        // and the baseline form.
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(wide);
            TTTextModel decoderModel(Mode(memory));
            decoderModel.UseWideForms(wide);
            EXPECT_EQ(decoderModel.WideForms(), wide && TTTextModel::HasWideForms());
            MemoryInStream in(packed.data);
            MemoryOutStream decoded;
            {
                // Runs of several lengths, one across the aging pass at
                // 65536 bytes, each coded through its own copy of the coder's
                // registers.
                ArithmeticDecoder coder(&in, static_cast<uint32_t>(packed.data.size()));
                TTOutBuffer writer(&decoded);
                uint32_t done = 0;
                for (const uint32_t run : {1u, 7u, 1000u, 64600u}) {
                    decoderModel.DecodeBytes(coder, writer, run);
                    done += run;
                }
                decoderModel.DecodeBytes(coder, writer, static_cast<uint32_t>(input.size()) - done);
            }
            ASSERT_EQ(decoded.data, input);
            EXPECT_EQ(std::memcmp(encoderModel.ContextTable(), decoderModel.ContextTable(),
                                  encoderModel.TableSize() * sizeof(TextContext)),
                      0);
            EXPECT_EQ(std::memcmp(encoderModel.StateTable(), decoderModel.StateTable(),
                                  encoderModel.StateCount() * sizeof(TextState)),
                      0);
        }
        // The encoder's runs of many bytes, each through the context pass and
        // then the state pass, code what byte-by-byte coding does, in both
        // forms.
        EXPECT_EQ(Encode(Mode(memory), input, 1000), packed.data);
        EXPECT_EQ(Encode(Mode(memory), input, 1000, false), packed.data);
        ExpectModelInvariants(encoderModel);
    }
}

TEST(TextCoder, DamagedStreamsDecodeDeterministically) {
    const Bytes input = qeltest::TextBytes(30000, 2);
    const Bytes packed = Encode(TextParameters::ForMemory(4), input);
    Bytes flipped = packed;
    flipped[flipped.size() / 3] ^= 0x10;
    const Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    const Bytes garbage = qeltest::RandomBytes(5000, 8);
    for (const Bytes& damaged : {flipped, truncated, garbage, Bytes{}}) {
        const Bytes first = Decode(TextParameters::ForMemory(4), damaged, 30000);
        const Bytes second = Decode(TextParameters::ForMemory(4), damaged, 30000);
        EXPECT_EQ(first.size(), 30000u);
        EXPECT_EQ(first, second);
    }
    // A model fed garbage still holds only valid counts, and both forms of
    // the decoder give the same bytes from it.
    Bytes decoded[2];
    for (const bool wide : {true, false}) {
        TTTextModel model(TextParameters::ForSound());
        model.UseWideForms(wide);
        MemoryInStream in(garbage);
        MemoryOutStream out;
        {
            ArithmeticDecoder coder(&in, static_cast<uint32_t>(garbage.size()));
            TTOutBuffer writer(&out);
            model.DecodeBytes(coder, writer, 70000);
        }
        decoded[wide] = out.data;
        ExpectModelInvariants(model);
    }
    EXPECT_EQ(decoded[0], decoded[1]);
}

TEST(TextCoder, StreamsStayFixed) {
    // Pins the bitstream of both methods: a change in hashing, counting,
    // fallback or aging shows here even when encoder and decoder still agree.
    const Bytes input = qeltest::TextBytes(70000, 21);
    struct Case {
        uint32_t memory;
        size_t size;
        uint32_t crc;
    };
    for (const Case& c : {Case{4, 10050, 0x00736586}, Case{0, 10735, 0x4673FEBE}}) {
        SCOPED_TRACE(c.memory);
        const Bytes packed = Encode(Mode(c.memory), input);
        TTCrc32 crc;
        crc.Update(packed.data(), static_cast<uint32_t>(packed.size()));
        EXPECT_EQ(packed.size(), c.size);
        EXPECT_EQ(crc.GetDigest(), c.crc);
    }
}
