#include "methods/Store.h"

namespace {

// Copies one block per pass until processed reaches target (or size), so
// every Code call ends on a block boundary or at the end of the data.
void CopyBlocks(TTInStream* input, TTOutStream* output, uint8_t* block, uint32_t size, uint32_t& copied,
                uint32_t& processed, uint32_t target) {
    if (processed >= size) return;
    do {
        while (copied <= processed) {
            uint32_t n = size - copied < kBlockSize ? size - copied : kBlockSize;
            input->Read(block, n);
            output->Write(block, n);
            copied += n;
        }
        processed = copied;
    } while (processed < target && processed < size);
}

}  // namespace

TTStoreEncoder::TTStoreEncoder(TTInStream* in, uint32_t sz, TTOutStream* out)
    : block(kBlockSize), size(sz), output(out), input(in) {}

void TTStoreEncoder::Code() { CopyBlocks(input, output, block.Get(), size, copied, processed, target); }

TTStoreDecoder::TTStoreDecoder(TTOutStream* out, TTInStream* in, uint32_t sz)
    : block(kBlockSize), size(sz), output(out), input(in) {}

void TTStoreDecoder::Code() { CopyBlocks(input, output, block.Get(), size, copied, processed, target); }
