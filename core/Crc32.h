#pragma once
// CRC-32 with the reflected polynomial 0xEDB88320 (the zlib / Ethernet CRC):
// register starts at all ones, the digest is its complement.
#include <cstdint>

class TTCrc32 {
public:
    TTCrc32() { Init(); }
    void Init() { value = 0xFFFFFFFFu; }
    void Update(const uint8_t* buffer, uint32_t size);
    // The digest so far; Update may continue afterwards.
    uint32_t GetDigest() const { return ~value; }

    uint32_t value;  // running register
};

// One step of the byte-wise CRC over the process-wide table, for callers that
// checksum a byte at a time: returns the register after byte b.
uint32_t Crc32Step(uint32_t reg, uint8_t b);
