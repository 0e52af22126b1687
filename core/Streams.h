#pragma once
// The two byte-stream interfaces everything is built on.
#include <cstdint>

class TTInStream {
public:
    // Fills buffer with size bytes. Callers never ask for more than the source
    // holds and do not rely on the result.
    virtual uint32_t Read(uint8_t* buffer, uint32_t size) = 0;
    virtual ~TTInStream() = default;
};

class TTOutStream {
public:
    // Hands over size bytes; a size of 0 does nothing.
    virtual uint32_t Write(const uint8_t* buffer, uint32_t size) = 0;
    virtual ~TTOutStream() = default;
};

// Size of every file and coder block.
constexpr uint32_t kBlockSize = 61440;
