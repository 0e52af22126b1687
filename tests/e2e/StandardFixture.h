#pragma once
// Helpers for end-to-end tests of standard archives: building archive files
// byte by byte (so damaged or crafted items still carry right checksums),
// finding the items of an archive the program wrote, and reading its output
// without the self-erasing progress percentages.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "support/TestSupport.h"

namespace qelstd {

using qeltest::Bytes;

inline uint32_t Crc(const Bytes& b) {
    TTCrc32 crc;
    crc.Update(b.data(), static_cast<uint32_t>(b.size()));
    return crc.GetDigest();
}

inline void Put(Bytes& v, size_t at, uint64_t x, int width) {
    for (int i = 0; i < width; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
inline uint32_t Get(const Bytes& v, size_t at, int width) {
    uint32_t x = 0;
    for (int i = width - 1; i >= 0; --i) x = (x << 8) | v[at + i];
    return x;
}

// Item header offsets.
constexpr size_t kFlags = 4, kHeaderSize = 6, kMethod = 8, kParam = 9, kVersion = 11, kAttributes = 13,
                 kLastWrite = 33, kDataCrc = 41, kPacked = 46, kOriginal = 50, kNameLength = 54;

struct Item {
    std::string name;
    Bytes packed;
    uint32_t originalSize = 0;
    uint32_t dataCrc = 0;
    uint8_t method = 0;
    uint16_t param = 0;
    uint16_t version = 3;
};

// A stored (method 0) item of data.
inline Item Stored(const std::string& name, const Bytes& data) {
    return Item{name, data, static_cast<uint32_t>(data.size()), data.empty() ? 0 : Crc(data), 0, 0, 3};
}

inline void FixHeaderCrc(Bytes& a, size_t item) {
    uint32_t nameLength = Get(a, item + kNameLength, 2);
    Bytes covered(a.begin() + static_cast<long>(item + 4), a.begin() + static_cast<long>(item + 56 + nameLength));
    Put(a, item, Crc(covered), 4);
}

inline Bytes BuildStandard(const std::vector<Item>& items) {
    Bytes a = {'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 0, 0};
    for (const Item& it : items) {
        size_t at = a.size();
        a.resize(at + 56, 0);
        Put(a, at + kHeaderSize, 56 + it.name.size(), 2);
        a[at + kMethod] = it.method;
        Put(a, at + kParam, it.param, 2);
        Put(a, at + kVersion, it.version, 2);
        Put(a, at + kAttributes, 0x20, 4);
        Put(a, at + kDataCrc, it.dataCrc, 4);
        a[at + 45] = 2;
        Put(a, at + kPacked, it.packed.size(), 4);
        Put(a, at + kOriginal, it.originalSize, 4);
        Put(a, at + kNameLength, it.name.size(), 2);
        a.insert(a.end(), it.name.begin(), it.name.end());
        FixHeaderCrc(a, at);
        a.insert(a.end(), it.packed.begin(), it.packed.end());
    }
    return a;
}

// Offsets of the items of a well-formed standard archive.
inline std::vector<size_t> ItemOffsets(const Bytes& a) {
    std::vector<size_t> offsets;
    for (size_t at = 8; at + 56 <= a.size(); at += Get(a, at + kHeaderSize, 2) + Get(a, at + kPacked, 4))
        offsets.push_back(at);
    return offsets;
}

inline std::string ItemName(const Bytes& a, size_t at) {
    return std::string(a.begin() + static_cast<long>(at + 56),
                       a.begin() + static_cast<long>(at + 56 + Get(a, at + kNameLength, 2)));
}

inline Bytes PackedData(const Bytes& a, size_t at) {
    size_t start = at + Get(a, at + kHeaderSize, 2);
    return Bytes(a.begin() + static_cast<long>(start), a.begin() + static_cast<long>(start + Get(a, at + kPacked, 4)));
}

// The output with every progress percentage ("nnn%" and four backspaces)
// taken out, as a terminal would show it once the line is complete.
inline std::string WithoutProgress(const std::string& out) {
    auto isDigitOrBlank = [](char c) { return c == ' ' || (c >= '0' && c <= '9'); };
    std::string kept;
    for (size_t i = 0; i < out.size();) {
        if (i + 8 <= out.size() && isDigitOrBlank(out[i]) && isDigitOrBlank(out[i + 1]) &&
            isDigitOrBlank(out[i + 2]) && out[i + 3] == '%' && out.compare(i + 4, 4, "\b\b\b\b") == 0) {
            i += 8;
            continue;
        }
        kept += out[i++];
    }
    return kept;
}

inline std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(WithoutProgress(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline bool HasLine(const std::string& out, const std::string& line) {
    for (const std::string& l : Lines(out))
        if (l == line) return true;
    return false;
}

}  // namespace qelstd
