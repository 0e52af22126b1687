#include "methods/X86Filter.h"

namespace {

// True when the byte at offset `position` is followed by four more bytes of
// an item of `size` bytes. Formed in 64 bits so it holds near 4 GB too.
bool HasOperand(uint32_t position, uint32_t size) {
    return static_cast<uint64_t>(position) + 5 <= size;
}

}  // namespace

TTX86InFilter::TTX86InFilter(TTInStream* source, uint32_t itemSize)
    : size(itemSize), reader(source, itemSize) {}

uint8_t TTX86InFilter::NextByte() {
    if (pending) {
        uint8_t b = operand[operandIndex++];
        if (operandIndex == 4) pending = false;
        return b;
    }
    uint8_t b = reader.ReadByte();
    if (b != 0xE8 || !HasOperand(position, size)) {
        ++position;
        return b;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(reader.ReadByte()) << (8 * i);
    // Relative to the byte after the operand -> absolute target.
    uint32_t t = v + position + 5;
    for (uint32_t i = 0; i < 4; ++i) operand[i] = static_cast<uint8_t>(t >> (8 * i));
    position += 5;
    pending = true;
    operandIndex = 0;
    return b;
}

uint32_t TTX86InFilter::Read(uint8_t* buffer, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) buffer[i] = NextByte();
    return n;
}

TTX86OutFilter::TTX86OutFilter(TTOutStream* out, uint32_t itemSize)
    : size(itemSize), block(kBlockSize), sink(out) {}

TTX86OutFilter::~TTX86OutFilter() {
    // Only a run cut short (fewer than size bytes, after an error) can end
    // inside an operand; its bytes go out as they came, and a failure here is
    // dropped since the run has failed already.
    if (!collecting) return;
    collecting = false;
    try {
        for (uint32_t i = 0; i < operandCount; ++i) {
            block.Get()[count++] = operand[i];
            if (count == kBlockSize) Flush();
        }
        Flush();
    } catch (...) {
    }
}

void TTX86OutFilter::Flush() {
    if (count == 0) return;
    // Emptied before the write: after a failing write the block still has
    // room for what a decoder hands over while the failure unwinds.
    const uint32_t n = count;
    count = 0;
    sink->Write(block.Get(), n);
}

void TTX86OutFilter::PutByte(uint8_t b) {
    uint8_t* out = block.Get();
    if (collecting) {
        operand[operandCount++] = b;
        if (operandCount == 4) {
            uint32_t v = 0;
            for (uint32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(operand[i]) << (8 * i);
            // position is the offset of the fourth operand byte, so
            // position + 1 is the offset after the operand.
            uint32_t d = v - position - 1;
            for (uint32_t i = 0; i < 4; ++i) {
                out[count++] = static_cast<uint8_t>(d >> (8 * i));
                if (count == kBlockSize) Flush();
            }
            collecting = false;
        }
        ++position;
        return;
    }
    out[count++] = b;
    if (count == kBlockSize) Flush();
    if (b == 0xE8 && HasOperand(position, size)) {
        collecting = true;
        operandCount = 0;
    }
    ++position;
}

uint32_t TTX86OutFilter::Write(const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) PutByte(data[i]);
    Flush();
    return n;
}
