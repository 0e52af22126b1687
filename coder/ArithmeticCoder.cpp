#include "coder/ArithmeticCoder.h"

#include <cstring>
#include <exception>

ArithmeticEncoder::ArithmeticEncoder(TTOutStream* output)
    : block(kBlockSize), unwindBase(std::uncaught_exceptions()) {
    ArithmeticCoderRecord& r = arithmeticCoder;
    r = ArithmeticCoderRecord();
    r.outStream = output;
    r.buffer = block.Get();
    r.pos = 0;
    r.pending = 0;
    r.low = 0;
    r.high = coderconst::Top;
    r.bitBuffer = 0x00FF;
}

ArithmeticEncoder::~ArithmeticEncoder() noexcept(false) {
    if (std::uncaught_exceptions() > unwindBase) {
        // The stream is being abandoned; a second exception would terminate.
        try {
            Finish();
        } catch (...) {
        }
    } else {
        Finish();
    }
    if (arithmeticCoder.buffer == block.Get()) arithmeticCoder.buffer = nullptr;
}

void ArithmeticEncoder::Finish() {
    if (finished) return;
    finished = true;
    ArithmeticCoderRecord& r = arithmeticCoder;
    // Two or more bits: one that selects a quarter inside [low, high] and at
    // least one opposite bit, so any continuation decodes inside the range.
    ++r.pending;
    BitPlusFollow(r.low < coderconst::FirstQuarter ? 0u : 1u);
    while (r.bitBuffer != 0x00FF) OutputBit(0);
    FlushBuffer(r.pos);
}

void ArithmeticEncoder::FlushBuffer(uint32_t count) {
    ArithmeticCoderRecord& r = arithmeticCoder;
    r.pos = 0;
    r.outStream->Write(r.buffer, count);
}

ArithmeticDecoder::ArithmeticDecoder(TTInStream* input, uint32_t packedSize) : block(kBlockSize) {
    ArithmeticCoderRecord& r = arithmeticCoder;
    r = ArithmeticCoderRecord();
    r.inStream = input;
    r.buffer = block.Get();
    r.packedSize = packedSize;
    r.consumed = 0;
    FillBuffer();
    r.low = 0;
    r.value = 0;
    r.high = coderconst::Top;
    r.bitBuffer = 0;
    for (int i = 0; i < 15; ++i) r.value = static_cast<uint16_t>(2 * r.value + NextBit());
}

ArithmeticDecoder::~ArithmeticDecoder() {
    if (arithmeticCoder.buffer == block.Get()) arithmeticCoder.buffer = nullptr;
}

void ArithmeticDecoder::FillBuffer() {
    ArithmeticCoderRecord& r = arithmeticCoder;
    // consumed never exceeds packedSize, so the subtraction cannot wrap.
    uint32_t left = r.packedSize - r.consumed;
    uint32_t n = left < kBlockSize ? left : kBlockSize;
    r.inStream->Read(r.buffer, n);
    // Whatever the decoder takes past the coded data reads as zero, so a
    // truncated or damaged stream still decodes deterministically.
    if (n < kBlockSize) std::memset(r.buffer + n, 0, kBlockSize - n);
    r.pos = 0;
    r.consumed += n;
}
