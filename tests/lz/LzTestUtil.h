#pragma once
// Helpers of the LZ tests: whole-buffer compression and expansion, and a
// hand coder that writes LZ symbols directly through the model set.
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "coder/ArithmeticCoder.h"
#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "lz/LzModels.h"
#include "lz/LzParameters.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

namespace lztest {

using qeltest::Bytes;

struct Settings {
    uint32_t kilobytes = 1024;
    bool quick = true;
    uint32_t method = 2;
    bool maximize = false;
};

inline LzModes Modes(const Settings& s) {
    LzModes modes;
    modes.dictionarySize = s.kilobytes;
    modes.quick = s.quick;
    modes.maximize = s.maximize;
    modes.methodMinMatch = LzModes::MinMatchFor(s.method);
    return modes;
}

// Compresses data, raising target in steps of step bytes (0: all at once),
// as the item driver does. Without a ring the encoder uses a fresh one.
inline Bytes Compress(const Bytes& data, const Settings& s, uint32_t step = 0, CandidateRing* ring = nullptr) {
    qeltest::MemoryInStream in(data);
    qeltest::MemoryOutStream out;
    const uint32_t size = static_cast<uint32_t>(data.size());
    {
        CandidateRing fresh;
        TTLZEncoder encoder(&in, size, &out, Modes(s), ring ? *ring : fresh);
        while (encoder.processed < size) {
            encoder.target = step == 0 || size - encoder.processed < step ? size : encoder.processed + step;
            encoder.Code();
        }
        // Every match the parser chose must have been codable.
        EXPECT_EQ(encoder.Rejected(), 0u);
    }
    return out.data;
}

inline Bytes Expand(const Bytes& packed, uint32_t size, uint32_t kilobytes, uint32_t step = 0,
                    std::vector<uint32_t>* writes = nullptr) {
    qeltest::MemoryInStream in(packed);
    qeltest::MemoryOutStream out;
    {
        TTLZDecoder decoder(&out, &in, static_cast<uint32_t>(packed.size()), kilobytes);
        while (decoder.processed < size) {
            decoder.target = step == 0 || size - decoder.processed < step ? size : decoder.processed + step;
            decoder.Code();
        }
    }
    if (writes) *writes = out.writes;
    return out.data;
}

// Writes LZ symbols straight through a fresh model set, keeping its own copy
// of the coding state, so tests can state a stream symbol by symbol.
class HandCoder {
public:
    explicit HandCoder(uint32_t kilobytes = 1024)
        : tables(LzTables::For(kilobytes)),
          coder(std::make_unique<ArithmeticEncoder>(&out)),
          models(std::make_unique<LzModelSet>(tables)) {}

    uint32_t FlagIndex() const { return 2 * state + (prevMatch ? 0 : 1); }

    void Literal(uint8_t c) {
        models->matchFlag[FlagIndex()].EncodeSymbol(*coder, 0);
        state = LzParameters::AfterLiteral[state];
        models->literal[context].Encode(*coder, c);
        prevMatch = false;
        context = c >> 5;
        ++pos;
    }

    // A repeat match of rank g (0: most recent distance) after a literal.
    // b and e are the byte after the source and the match's last byte.
    void RepeatAfterLiteral(uint32_t g, uint32_t len, uint8_t b, uint8_t e) {
        models->matchFlag[FlagIndex()].EncodeSymbol(*coder, 1);
        models->repeatFlag[FlagIndex()].EncodeSymbol(*coder, 0);
        models->repeatZero[state].EncodeSymbol(*coder, g != 0);
        if (g != 0) models->repeatAfterLiteral.EncodeSymbol(*coder, g - 1);
        models->length[0].Encode(*coder, len, 2, state);
        state = LzParameters::AfterRepeat[state];
        AfterMatch(len, b, e);
    }

    // The header of a new-distance match: flags, class and length.
    void NewDistanceHead(uint32_t j, uint32_t len) {
        models->matchFlag[FlagIndex()].EncodeSymbol(*coder, 1);
        models->repeatFlag[FlagIndex()].EncodeSymbol(*coder, 1);
        models->classTree.EncodeSymbol(*coder, j, tables.ActiveClasses(pos));
        models->length[1 + j].Encode(*coder, len, LzParameters::minLength[j], state);
        state = LzParameters::AfterMatch[state];
    }

    void AfterMatch(uint32_t len, uint8_t b, uint8_t e) {
        context = 8 + 8 * (b >> 4) + (e >> 5);
        prevMatch = len != 252;
        pos += len;
    }

    Bytes Finish() {
        models.reset();
        coder.reset();
        return out.data;
    }

    const LzTables& tables;
    qeltest::MemoryOutStream out;
    std::unique_ptr<ArithmeticEncoder> coder;
    std::unique_ptr<LzModelSet> models;
    uint32_t state = 0;
    bool prevMatch = false;
    uint32_t context = 0;
    uint32_t pos = 0;
};

}  // namespace lztest
