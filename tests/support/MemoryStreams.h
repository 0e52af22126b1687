#pragma once
// Vector-backed streams for tests that code in memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/Streams.h"

namespace qeltest {

// Delivers data in order. A request past the end copies what is left and
// leaves the rest of the caller's buffer untouched (returns the count copied).
// Every request size is recorded in reads.
class MemoryInStream : public TTInStream {
public:
    MemoryInStream() = default;
    explicit MemoryInStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        reads.push_back(size);
        size_t n = std::min<size_t>(size, data.size() - pos);
        if (n) std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        return static_cast<uint32_t>(n);
    }
    std::vector<uint8_t> data;
    size_t pos = 0;
    std::vector<uint32_t> reads;
};

// Collects everything written; every Write size (including 0) is recorded.
// failAt, when set, makes the Write call with that index throw.
class MemoryOutStream : public TTOutStream {
public:
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        if (failAt >= 0 && static_cast<int>(writes.size()) == failAt) throw std::runtime_error("write failed");
        writes.push_back(size);
        data.insert(data.end(), buffer, buffer + size);
        return size;
    }
    std::vector<uint8_t> data;
    std::vector<uint32_t> writes;
    int failAt = -1;
};

}  // namespace qeltest
