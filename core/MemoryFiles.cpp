/*
 * Serves reads from a caller's buffer and gathers writes in a growing vector, each class keeping
 * its own position instead of a system handle.
 */
#include "core/MemoryFiles.h"

#include <algorithm>
#include <cstring>

TTMemoryInFile::TTMemoryInFile(const uint8_t* bytes, size_t size)
    // A buffer of 4 GB or more is read as its first 4 GB - 1 bytes.
    : data(bytes), length(static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFFu))) {}

uint32_t TTMemoryInFile::Read(uint8_t* buffer, uint32_t size) {
    if (position >= length) return 0;
    // Cannot wrap, because position is below length here.
    const uint32_t n = std::min(size, length - position);
    std::memcpy(buffer, data + position, n);
    position += n;
    return n;
}

uint32_t TTMemoryOutFile::Write(const uint8_t* buffer, uint32_t size) {
    if (size == 0) return 0;
    // Writing 4 bytes at position 10 of a 6-byte file gives end 14; resize zeroes bytes 6 to 9.
    const size_t end = size_t{position} + size;
    if (end > data.size()) data.resize(end);
    std::memcpy(data.data() + position, buffer, size);
    position = static_cast<uint32_t>(end);
    return size;
}

void TTMemoryOutFile::SetSize(uint32_t size) {
    data.resize(size);
    position = size;
}
