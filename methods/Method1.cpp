/*
 * Codes bytes through one adaptive bit model, a block at a time. Code resumes at processed and
 * stops at target; the decoder's last partial block stays in memory until Finish or the destructor
 * writes it.
 */
#include "methods/Method1.h"

TTMethod1Encoder::TTMethod1Encoder(TTInStream* in, uint32_t sz, TTOutStream* output)
    : size(sz), block(kBlockSize), coder(output), input(in) {
    Fill();
}

void TTMethod1Encoder::Fill() {
    uint32_t n = size - consumed < kBlockSize ? size - consumed : kBlockSize;
    if (n > 0) {
        input->Read(block.Get(), n);
        blockPos = 0;
        consumed += n;
    }
}

void TTMethod1Encoder::Code() {
    // Never past size: the block holds nothing beyond the input.
    uint32_t end = target < size ? target : size;
    const uint8_t* data = block.Get();
    while (processed < end) {
        // Tested before the read, so a block used up exactly at end is refilled by a later call.
        if (blockPos == kBlockSize) Fill();
        counts.EncodeByte(coder, data[blockPos++]);
        ++processed;
    }
}

TTMethod1Decoder::TTMethod1Decoder(TTOutStream* out, TTInStream* input, uint32_t packedSize, uint32_t overrunLimit)
    : block(kBlockSize), coder(input, packedSize, overrunLimit), output(out) {}

TTMethod1Decoder::~TTMethod1Decoder() noexcept(false) {
    if (blockPos == 0) return;
    unwind.Finish([this] { Finish(); });
}

void TTMethod1Decoder::Finish() {
    if (blockPos == 0) return;
    output->Write(block.Get(), blockPos);
    // Keeps the destructor from writing the same bytes again.
    blockPos = 0;
}

void TTMethod1Decoder::Code() {
    uint8_t* data = block.Get();
    while (processed < target) {
        data[blockPos++] = counts.DecodeByte(coder);
        // Emptied as soon as it is full, so the next byte fits at blockPos.
        if (blockPos == kBlockSize) {
            output->Write(data, kBlockSize);
            blockPos = 0;
        }
        ++processed;
    }
}
