/*
 * XORs data with a repeating password, whose current position is kept in the object so that a
 * stream can be processed in pieces.
 */
#include "core/Garble.h"

#include <cstring>

TTGarble::~TTGarble() { delete[] password; }

void TTGarble::SetPassword(const char* text) {
    delete[] password;
    password = nullptr;
    length = 0;
    position = 0;
    size_t n = text ? std::strlen(text) : 0;
    password = new char[n + 1];
    if (n) std::memcpy(password, text, n);
    password[n] = 0;
    length = static_cast<uint32_t>(n);
}

void TTGarble::Apply(uint8_t* buffer, uint32_t size) {
    if (!length) return;
    const auto* key = reinterpret_cast<const uint8_t*>(password);
    uint32_t pos = position;
    for (uint32_t i = 0; i < size; i++) {
        // With a 3-byte password, 5 bytes from position 0 use key bytes 0, 1, 2, 0, 1 and leave
        // position 2.
        buffer[i] ^= key[pos];
        if (++pos == length) pos = 0;
    }
    position = pos;
}
