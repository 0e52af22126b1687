#include "core/Buffers.h"

TTInBuffer::TTInBuffer(TTInStream* src, uint32_t lim)
    : block(kBlockSize), data(block.Get()), source(src), limit(lim) {
    Refill();
}

void TTInBuffer::Refill() {
    uint32_t n = limit - fetched >= kBlockSize ? kBlockSize : limit - fetched;
    source->Read(data, n);
    index = 0;
    fetched += n;
}

TTOutBuffer::TTOutBuffer(TTOutStream* snk)
    : block(kBlockSize), data(block.Get()), sink(snk) {}

TTOutBuffer::~TTOutBuffer() noexcept(false) {
    unwind.Finish([this] { Flush(count); });
}

void TTOutBuffer::Flush(uint32_t n) {
    // Emptied before the write, so that a failing write leaves room in the
    // block and the destructor does not hand the same bytes over again.
    count = 0;
    sink->Write(data, n);
}
