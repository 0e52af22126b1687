#pragma once
// The LZ decoder of methods 2, 3, 4 and 9: reads the symbol sequence of the
// LZ bitstream (see lz/LzEncoder.h) with a model set identical to the
// encoder's and rebuilds the bytes in an OutputWindow.
//
// A match that reaches before the first byte of the data raises
// TTDamagedDataException; any other damage decodes to wrong bytes, which the
// item's CRC-32 reports (and more bytes than the item holds are stopped by
// the sink under the decoder chain). Whatever the bits, every decoded value
// stays inside its table: classes below the active count, slots below their
// part's size, so every distance is below coverage; lengths are at most 252.
#include <cstdint>
#include <memory>

#include "coder/ArithmeticCoder.h"
#include "coder/Coding.h"
#include "core/Streams.h"
#include "lz/LzCodingState.h"
#include "lz/LzModels.h"
#include "lz/LzParameters.h"
#include "lz/OutputWindow.h"
#include "lz/LzWorkspace.h"
#include "lz/SourceHistory.h"

class TTLZDecoder : public TTDecoder {
public:
    // Decodes with the tables of dictionarySize kilobytes ("Bad Dict Size"
    // for a size the engine does not know). Reads the first block of coded
    // data; overrunLimit: see ArithmeticDecoder. The big blocks come from
    // space when there is one (see lz/LzWorkspace.h).
    TTLZDecoder(TTOutStream* output, TTInStream* input, uint32_t packedSize, uint32_t dictionarySize,
                uint32_t overrunLimit = 0, LzWorkspace* space = nullptr);
    // Writes the output still held unless Finish ran; output is complete
    // only afterwards.
    ~TTLZDecoder() noexcept(false) override;

    void Code() override;
    void Finish() override { window->Finish(); }

private:
    // state is the coding state, moved on by the match. Both code through
    // the registers Code() holds in locals.
    uint32_t DecodeNewDistance(ArithmeticDecoder::Local& c, uint32_t pos, uint32_t& state, uint32_t& len);
    uint32_t DecodeOffset(ArithmeticDecoder::Local& c, uint32_t bits, uint32_t len, uint32_t pos, uint32_t slotBase);

    const LzTables& tables;
    // Between calls of Code; the loop works on a copy in locals.
    LzCodingState coding;
    ArithmeticDecoder coder;
    std::unique_ptr<OutputWindow> window;
    std::unique_ptr<SourceHistory> history;
    std::unique_ptr<LzModelSet> models;
    uint32_t historyIndex = 0;  // processed modulo the history size
};
