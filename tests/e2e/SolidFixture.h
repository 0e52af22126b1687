#pragma once
// Builds solid archive files byte by byte, so that tests can make damaged
// or crafted archives whose checksums are still right, and read the fields
// of archives the program wrote.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/Crc32.h"

namespace qeltest {

struct SolidMember {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t attributes = 0x20;
    uint64_t lastWriteTime = 0;
};

inline uint32_t Crc(const uint8_t* p, size_t n) {
    TTCrc32 crc;
    crc.Update(p, static_cast<uint32_t>(n));
    return crc.GetDigest();
}

inline void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
inline uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}
inline uint16_t Get16(const std::vector<uint8_t>& v, size_t at) {
    return static_cast<uint16_t>(v[at] | (v[at + 1] << 8));
}

// Offsets in a solid archive file.
constexpr size_t kSolidMethod = 12, kSolidParam = 13, kSolidVersion = 15, kSolidCatalogCrc = 17,
                 kSolidPackedSize = 21, kSolidFlags = 25, kSolidStream = 27, kRecordSize = 39;

// Recomputes catalogCrc (over everything after the stream) and headerCrc.
inline void FixSolidCrcs(std::vector<uint8_t>& a) {
    size_t catalog = kSolidStream + Get32(a, kSolidPackedSize);
    if (catalog <= a.size()) Put32(a, kSolidCatalogCrc, Crc(a.data() + catalog, a.size() - catalog));
    Put32(a, 8, Crc(a.data() + 12, 15));
}

// A solid archive whose stream is the members' data stored (method 0), or
// the given packed bytes with the given method. Record sizes come from the
// members' data.
inline std::vector<uint8_t> BuildSolid(const std::vector<SolidMember>& members) {
    std::vector<uint8_t> a(kSolidStream, 0);
    const uint8_t signature[] = {'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 1, 0};
    std::copy(std::begin(signature), std::end(signature), a.begin());
    size_t streamSize = 0;
    for (const SolidMember& m : members) {
        a.insert(a.end(), m.data.begin(), m.data.end());
        streamSize += m.data.size();
    }
    Put16(a, kSolidVersion, 3);
    Put32(a, kSolidPackedSize, static_cast<uint32_t>(streamSize));
    for (const SolidMember& m : members) {
        size_t at = a.size();
        a.resize(at + kRecordSize + m.name.size(), 0);
        Put32(a, at, m.attributes);
        for (int i = 0; i < 8; ++i) a[at + 20 + i] = static_cast<uint8_t>(m.lastWriteTime >> (8 * i));
        Put32(a, at + 28, m.data.empty() ? 0 : Crc(m.data.data(), m.data.size()));
        a[at + 32] = 2;
        Put32(a, at + 33, static_cast<uint32_t>(m.data.size()));
        Put16(a, at + 37, static_cast<uint32_t>(m.name.size()));
        std::copy(m.name.begin(), m.name.end(), a.begin() + static_cast<long>(at + kRecordSize));
    }
    FixSolidCrcs(a);
    return a;
}

// The records of a solid archive file, in file order.
struct SolidRecordView {
    std::string name;
    uint32_t attributes, dataCrc, originalSize;
    uint8_t hostOS;
};
inline std::vector<SolidRecordView> SolidRecords(const std::vector<uint8_t>& a) {
    std::vector<SolidRecordView> out;
    size_t at = kSolidStream + Get32(a, kSolidPackedSize);
    while (at + kRecordSize <= a.size()) {
        SolidRecordView r;
        r.attributes = Get32(a, at);
        r.dataCrc = Get32(a, at + 28);
        r.hostOS = a[at + 32];
        r.originalSize = Get32(a, at + 33);
        uint16_t n = Get16(a, at + 37);
        r.name.assign(a.begin() + static_cast<long>(at + kRecordSize),
                      a.begin() + static_cast<long>(at + kRecordSize + n));
        out.push_back(r);
        at += kRecordSize + n;
    }
    return out;
}

}  // namespace qeltest
