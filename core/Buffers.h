#pragma once
// Byte-at-a-time access to streams in blocks of kBlockSize bytes.
#include <cstdint>

#include "core/HeapBuffer.h"
#include "core/Streams.h"
#include "core/Unwinding.h"

// Reads at most limit bytes from source, kBlockSize at a time. The first
// block is fetched by the constructor. Reading past limit is the caller's
// error: it is not detected, but never reads outside the block.
class TTInBuffer {
public:
    TTInBuffer(TTInStream* source, uint32_t limit);
    TTInBuffer(const TTInBuffer&) = delete;
    TTInBuffer& operator=(const TTInBuffer&) = delete;

    uint8_t ReadByte() {
        if (index >= kBlockSize) Refill();
        return data[index++];
    }
    // Fetches the next block: kBlockSize bytes, or what is left of limit.
    void Refill();
    uint32_t GetFetched() const { return fetched; }
    uint32_t GetLimit() const { return limit; }

private:
    TTHeapBuffer block;
    uint8_t* data;        // block.Get()
    TTInStream* source;   // not owned
    uint32_t fetched = 0; // bytes fetched from source so far
    uint32_t index = 0;   // next byte of block to hand out
    uint32_t limit;       // total bytes source may deliver
};

// Collects bytes and hands them to sink in blocks of kBlockSize; the rest
// goes out when the buffer is destroyed (a Write of 0 bytes when empty).
// The sink must outlive the buffer.
class TTOutBuffer {
public:
    explicit TTOutBuffer(TTOutStream* sink);
    TTOutBuffer(const TTOutBuffer&) = delete;
    TTOutBuffer& operator=(const TTOutBuffer&) = delete;
    // Flushes what is held. An exception from the sink is not let out of the
    // destructor while another one is unwinding the stack.
    ~TTOutBuffer() noexcept(false);

    void WriteByte(uint8_t b) {
        data[count++] = b;
        if (count == kBlockSize) Flush(count);
    }
    // sink->Write(block, n), then the buffer is empty.
    void Flush(uint32_t n);
    uint32_t GetCount() const { return count; }

private:
    TTHeapBuffer block;
    uint8_t* data;       // block.Get()
    TTOutStream* sink;   // not owned
    uint32_t count = 0;  // bytes waiting in block
    TTUnwindGuard unwind;
};
