#pragma once
// The encoder's view of its input: a ring that keeps the last coverage bytes
// (plus a margin) behind the current position and at least lookAhead bytes
// ahead of it, refilled from the input stream in blocks of about 64 KB.
//
// Layout: ring indices 0 .. W-1 (W = coverage + 65536), followed by a mirror
// tail of lookAhead bytes that always repeats ring bytes 0 .. lookAhead-1, so
// up to lookAhead bytes can be read forward from any ring index without
// wrapping. Every other access reduces indices modulo W.
//
// Invariant after every Advance(): unless the input is exhausted, at least
// lookAhead bytes are read ahead of cur, and the coverage + 1000 bytes behind
// cur are still in the ring (the margin of 1000 covers the look-ahead
// parser, whose coding position runs up to 300 positions behind cur).
#include <cstdint>

#include "lz/LzWorkspace.h"
#include "core/Streams.h"

class InputWindow {
public:
    struct WindowInfo {
        uint32_t ringSize;   // W
        uint32_t cur;        // ring index of the current position
        uint32_t available;  // bytes a match at the current position may cover
    };

    // Takes W + lookAhead bytes from space, or allocates them without one
    // (TTMemoryException on failure), and reads the first W bytes (or the
    // whole input if it is shorter).
    InputWindow(TTInStream* input, uint32_t size, uint32_t lookAhead, uint32_t coverage, LzWorkspace* space = nullptr);
    InputWindow(const InputWindow&) = delete;
    InputWindow& operator=(const InputWindow&) = delete;

    // Reads up to n more bytes (never beyond the input size) at fillPos.
    void Fill(uint32_t n);

    // Moves the current position by one, refilling when fewer than lookAhead
    // bytes remain ahead.
    void Advance() {
        if (++cur == ringSize) cur = 0;
        ++position;
        // Bytes read ahead of cur; fillPos may be W only while the whole
        // first fill is still ahead.
        const uint32_t ahead = fillPos >= cur ? fillPos - cur : fillPos + ringSize - cur;
        if (ahead < lookAhead) Refill();
    }

    // Byte at ring index (cur + k) mod W; -W <= k < W.
    uint8_t ByteAt(int32_t k) const {
        int64_t i = static_cast<int64_t>(cur) + k;
        if (i < 0)
            i += ringSize;
        else if (i >= ringSize)
            i -= ringSize;
        return data[i];
    }

    WindowInfo Info() const {
        return {ringSize, cur, position + lookAhead > size ? size - position : lookAhead};
    }

    // Direct access for the match finders. Data() holds W + LookAhead()
    // bytes: a ring index i may be read forward up to LookAhead() bytes as
    // Data()[i + n] without wrapping.
    const uint8_t* Data() const { return data; }
    uint32_t RingSize() const { return ringSize; }
    uint32_t Cur() const { return cur; }            // ring index of the current position
    uint32_t Position() const { return position; }  // positions advanced so far
    uint32_t Size() const { return size; }          // S, the input size
    uint32_t LookAhead() const { return lookAhead; }
    uint32_t Coverage() const { return coverage; }
    uint32_t LastFull() const { return lastFull; }  // last position with a full look-ahead
    uint32_t ReadTotal() const { return readTotal; }

private:
    void Refill();

    TTInStream* input;
    uint32_t size;       // S
    uint32_t lookAhead;  // L
    uint32_t coverage;
    uint32_t ringSize;   // W
    LzBlock buffer;
    uint8_t* data;
    uint32_t cur = 0;
    uint32_t position = 0;
    uint32_t lastFull;
    uint32_t readTotal = 0;
    uint32_t fillPos = 0;  // may equal W right after the first fill
};
