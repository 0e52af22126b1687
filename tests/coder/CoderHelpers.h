#pragma once
// Helpers shared by the coder tests.
#include <cstdint>
#include <functional>
#include <vector>

#include "coder/ArithmeticCoder.h"
#include "support/MemoryStreams.h"

namespace qeltest {

// Runs body with a fresh encoder and returns every byte it wrote.
inline std::vector<uint8_t> EncodedBytes(const std::function<void(ArithmeticEncoder&)>& body) {
    MemoryOutStream out;
    {
        ArithmeticEncoder encoder(&out);
        body(encoder);
    }
    return out.data;
}

// A bit-at-a-time encoder written for clarity, used as the oracle for the
// production coder's register updates, follow bits, packing and closing.
class ReferenceEncoder {
public:
    void Encode(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
        uint32_t range = high - low + 1;
        high = low + range * cumHigh / total - 1;
        low = low + range * cumLow / total;
        for (;;) {
            if (high < 0x4000) {
                Emit(0);
            } else if (low >= 0x4000) {
                low -= 0x4000;
                high -= 0x4000;
                Emit(1);
            } else if (low >= 0x2000 && high < 0x6000) {
                low -= 0x2000;
                high -= 0x2000;
                ++pending;
            } else {
                break;
            }
            low = 2 * low;
            high = 2 * high + 1;
        }
    }
    std::vector<uint8_t> Finish() {
        ++pending;
        Emit(low < 0x2000 ? 0 : 1);
        std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i) bytes[i / 8] |= static_cast<uint8_t>(bits[i] << (i % 8));
        return bytes;
    }
    size_t BitCount() const { return bits.size(); }

private:
    void Emit(uint8_t b) {
        bits.push_back(b);
        for (; pending > 0; --pending) bits.push_back(b ^ 1);
    }
    uint32_t low = 0, high = 0x7FFF, pending = 0;
    std::vector<uint8_t> bits;
};

}  // namespace qeltest
