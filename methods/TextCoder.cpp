#include "methods/TextCoder.h"

TTTextEncoder::TTTextEncoder(TTInStream* input, uint32_t inputSize, TTOutStream* output,
                             const TextParameters& parameters)
    : model(parameters), coder(output), reader(input, inputSize), size(inputSize) {}

void TTTextEncoder::CodeRuns() {
    // Never past the end of the input, even if asked to.
    const uint32_t end = target < size ? target : size;
    // Two bytes are read ahead (never past the input's end), so that the
    // model can ask for the entries the byte after the next will use.
    if (processed < end && processed == 0) {
        next = reader.ReadByte();
        if (size > 1) after = reader.ReadByte();
    }
    // The model's pass over a run of bytes does not wait on the coder (the
    // bits are known), and the coder's pass keeps its registers in locals.
    // Every run is coded before Code returns, so the output leaves as the
    // bytes are consumed.
    while (processed < end) {
        const uint32_t runEnd = end - processed > kRunBytes ? processed + kRunBytes : end;
        uint32_t* out = cells;
        while (processed < runEnd) {
            const uint8_t x = next;
            next = after;
            if (processed + 2 < size) after = reader.ReadByte();
            out = model.ChooseCells(out, x, next, after);
            ++processed;
            model.Age();
        }
        const size_t count = static_cast<size_t>(out - cells);
        model.PrepareCells(cells, count, decisions);
        coder.EncodePrepared(decisions, count);
    }
}

void TTTextEncoder::Code() {
    if (model.WideForms()) return CodeRunsWide();
    CodeRuns();
}

QEL_TEXT_WIDE_FORM void TTTextEncoder::CodeRunsWide() { CodeRuns(); }

TTTextDecoder::TTTextDecoder(TTOutStream* output, TTInStream* input, uint32_t packedSize,
                             const TextParameters& parameters, uint32_t overrunLimit)
    : model(parameters), coder(input, packedSize, overrunLimit), writer(output) {}

void TTTextDecoder::Code() {
    if (processed < target) {
        model.DecodeBytes(coder, writer, target - processed);
        processed = target;
    }
}
