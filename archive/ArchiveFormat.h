#pragma once
// Byte layout of standard archives: the 8-byte signature record, then items
// back to back to the end of the file, each a 56-byte header, the name
// (no terminating zero) and the packed data. All integers little-endian.
#include <cstdint>
#include <cstring>

namespace qelformat {

constexpr uint8_t kMagic[6] = {'Q', 'E', 'L', 0xC6, 0xD2, 0xC1};
constexpr uint32_t kSignatureSize = 8;
constexpr uint32_t kHeaderSize = 56;
constexpr uint16_t kVersion = 3;
constexpr uint8_t kHostWin32 = 2;
constexpr uint16_t kSolidFlag = 1;
constexpr uint32_t kMaxNameLength = 359;

// Offsets of the item header fields.
enum HeaderOffset : uint32_t {
    kHeaderCrc = 0,
    kItemFlags = 4,
    kHeaderSizeField = 6,
    kMethod = 8,
    kMethodParam = 9,
    kVersionField = 11,
    kAttributes = 13,
    kCreationTime = 17,
    kLastAccessTime = 25,
    kLastWriteTime = 33,
    kDataCrc = 41,
    kHostOS = 45,
    kPackedSize = 46,
    kOriginalSize = 50,
    kNameLength = 54,
};

// The part of the header covered by headerCrc, which continues over the name.
constexpr uint32_t kCrcStart = 4;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// True when the 8 bytes are a signature record this program reads: the magic
// and archiveFlags 0 (standard) or 1 (solid).
inline bool IsValidSignature(const uint8_t* signature) {
    uint16_t flags = Get16(signature + 6);
    return std::memcmp(signature, kMagic, sizeof kMagic) == 0 && flags <= 1;
}

}  // namespace qelformat
