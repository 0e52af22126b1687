#include "coder/ArithmeticCoder.h"

#include <cstring>

#include "core/Exceptions.h"

ArithmeticEncoder::ArithmeticEncoder(TTOutStream* output) : block(kBlockSize) {
    r.buffer = block.Get();
    r.outStream = output;
}

ArithmeticEncoder::~ArithmeticEncoder() noexcept(false) {
    unwind.Finish([this] { Finish(); });
}

void ArithmeticEncoder::Finish() {
    if (finished) return;
    finished = true;
    // Two or more bits: one that selects a quarter inside [low, high] and at
    // least one opposite bit, so any continuation decodes inside the range.
    ++r.pending;
    BitPlusFollow(r.bitBuffer, r.bitCount, r.pending, r.low < coderconst::FirstQuarter ? 0u : 1u);
    // The last byte is completed with zero bits in its high positions.
    if (r.bitCount > 0) PutBits(r.bitBuffer, r.bitCount, 0, 8 - r.bitCount);
    FlushBuffer(r.pos);
}

void ArithmeticEncoder::FlushBuffer(uint32_t count) {
    r.pos = 0;
    r.outStream->Write(r.buffer, count);
}

ArithmeticDecoder::ArithmeticDecoder(TTInStream* input, uint32_t packedSize, uint32_t overrunLimit)
    : block(kBlockSize) {
    r.buffer = block.Get();
    r.inStream = input;
    r.packedSize = packedSize;
    r.overrunLimit = overrunLimit;
    FillBuffer();
    r.value = static_cast<uint16_t>(GetBits(r.bitBuffer, r.bitCount, 15));
}

void ArithmeticDecoder::FillBuffer() {
    // consumed never exceeds packedSize, so the subtraction cannot wrap.
    uint32_t left = r.packedSize - r.consumed;
    uint32_t n = left < kBlockSize ? left : kBlockSize;
    r.inStream->Read(r.buffer, n);
    // Whatever the decoder takes past the coded data reads as zero, so a
    // truncated or damaged stream still decodes deterministically.
    if (n < kBlockSize) std::memset(r.buffer + n, 0, kBlockSize - n);
    r.pos = 0;
    r.consumed += n;
    r.end = kBlockSize;
    if (r.overrunLimit != 0 && n < kBlockSize && r.overrunLimit < kBlockSize - n) r.end = n + r.overrunLimit;
}

void ArithmeticDecoder::FetchMore() {
    if (r.pos < kBlockSize) throw TTDamagedDataException();
    FillBuffer();
}
