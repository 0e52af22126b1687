// Slicing-by-8 CRC-32: eight tables let the loop fold eight input bytes per
// step with independent lookups. table[0] is the ordinary byte-wise table
// (entry i is i run through eight shift/xor steps of the polynomial), and
// table[k][i] is table[k-1][i] advanced by one more zero byte, so the result
// is bit for bit that of the byte-wise loop.
#include "core/Crc32.h"

#include <array>

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// Built at compile time, so it exists before any Update.
constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32Step(uint32_t reg, uint8_t b) { return kTables[0][(reg ^ b) & 0xFF] ^ (reg >> 8); }

void TTCrc32::Update(const uint8_t* buffer, uint32_t size) {
    uint32_t c = value;
    const uint8_t* p = buffer;
    while (size >= 8) {
        uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size--) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    value = c;
}
