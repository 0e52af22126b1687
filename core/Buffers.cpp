#include "core/Buffers.h"

#include <exception>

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
    : block(kBlockSize), data(block.Get()), sink(snk), unwinding(std::uncaught_exceptions()) {}

TTOutBuffer::~TTOutBuffer() noexcept(false) {
    if (std::uncaught_exceptions() > unwinding) {
        // Destroyed by unwinding: a second exception would end the process.
        try {
            Flush(count);
        } catch (...) {
        }
        return;
    }
    Flush(count);
}

void TTOutBuffer::Flush(uint32_t n) {
    sink->Write(data, n);
    count = 0;
}
