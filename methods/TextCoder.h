#pragma once
// Encoder and decoder of methods 5 and 6 (method 6 runs the sound filter in
// front), each built with the text parameters of its method.
#include <cstdint>

#include "coder/ArithmeticCoder.h"
#include "coder/Coding.h"
#include "core/Buffers.h"
#include "core/Streams.h"
#include "methods/TextModel.h"

class TTTextEncoder : public TTEncoder {
public:
    // Reads exactly size bytes from input; the first block at once.
    TTTextEncoder(TTInStream* input, uint32_t inputSize, TTOutStream* output, const TextParameters& parameters);
    void Code() override;
    // Codes through the model's forms for newer processors, where they run
    // (TTTextModel::UseWideForms); the same bytes either way.
    void UseWideForms(bool on) { model.UseWideForms(on); }

private:
    // Code, inlined into its two forms: the baseline one and, where the
    // model takes its wide forms, one compiled as QEL_TEXT_WIDE_FORM, in
    // which the coder's run of decisions shifts by register counts and
    // counts its leading bits in one instruction each.
    QEL_CODER_INLINE void CodeRuns();
    void CodeRunsWide();
    // Destroyed in reverse: the reader, then the coder (which writes the
    // closing bytes), then the model.
    TTTextModel model;
    ArithmeticEncoder coder;
    TTInBuffer reader;
    uint32_t size;
    // The bytes at processed and after it, read ahead (never past the
    // input's end), so that the model can ask for the entries they use.
    uint8_t next = 0;
    uint8_t after = 0;
    // The model's context pass runs over kRunBytes bytes at a time,
    // recording their decisions' cells; its state pass then prepares them
    // and the coder codes the run in one loop.
    static constexpr uint32_t kRunBytes = 128;
    uint32_t cells[kRunBytes * 8];
    uint64_t decisions[kRunBytes * 8];
};

// Every bit sequence decodes to some bytes, so damaged data is reported
// where it shows: input read far past the packed data (the arithmetic
// decoder), more bytes than the item holds (the sink under the decoder
// chain), both as TTDamagedDataException, or else a CRC that differs.
class TTTextDecoder : public TTDecoder {
public:
    // Fetches at most packedSize bytes from input; overrunLimit: see
    // ArithmeticDecoder.
    TTTextDecoder(TTOutStream* output, TTInStream* input, uint32_t packedSize, const TextParameters& parameters,
                  uint32_t overrunLimit = 0);
    void Code() override;
    void Finish() override { writer.Flush(writer.GetCount()); }

private:
    // Destroyed in reverse: the writer first, which passes its last bytes on.
    TTTextModel model;
    ArithmeticDecoder coder;
    TTOutBuffer writer;
};
