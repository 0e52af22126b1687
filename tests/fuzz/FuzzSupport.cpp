#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>

// The operations print their listings and status lines; a run's output is
// of no interest and would slow every execution down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

#include "archive/ArchiveFormat.h"
#include "archive/SolidArchive.h"
#include "core/Crc32.h"
#include "lz/LzParameters.h"

namespace qelfuzz {

Selection Select(uint8_t selector) {
    Selection s;
    s.dictionaryKb = static_cast<uint16_t>(
        LzParameters::DictionarySizes[(selector & 15) % LzParameters::DictionarySizeCount]);
    s.quick = (selector & 16) != 0;
    s.maximize = (selector & 32) != 0;
    s.memoryMb = (selector & 64) != 0 ? 4 : 10;
    return s;
}

namespace {

uint32_t Crc(const uint8_t* p, size_t n) {
    TTCrc32 crc;
    crc.Update(p, static_cast<uint32_t>(n));
    return crc.GetDigest();
}

}  // namespace

std::vector<uint8_t> SealStandard(const uint8_t* data, size_t size) {
    std::vector<uint8_t> a(data, data + size);
    size_t pos = qelformat::kSignatureSize;
    while (pos + qelformat::kHeaderSize <= a.size()) {
        uint8_t* h = a.data() + pos;
        const uint32_t nameLength = qelformat::Get16(h + qelformat::kNameLength);
        if (pos + qelformat::kHeaderSize + nameLength > a.size()) break;
        // The header CRC covers the header from its flags on, then the name.
        TTCrc32 crc;
        crc.Update(h + qelformat::kCrcStart, qelformat::kHeaderSize - qelformat::kCrcStart);
        crc.Update(h + qelformat::kHeaderSize, nameLength);
        qelformat::Put32(h + qelformat::kHeaderCrc, crc.GetDigest());
        const uint64_t next = uint64_t{pos} + qelformat::Get16(h + qelformat::kHeaderSizeField) +
                              qelformat::Get32(h + qelformat::kPackedSize);
        if (next <= pos || next > a.size()) break;
        pos = static_cast<size_t>(next);
    }
    return a;
}

std::vector<uint8_t> SealSolid(const uint8_t* data, size_t size) {
    using namespace qelsolid;
    std::vector<uint8_t> a(data, data + size);
    if (a.size() < kStreamStart) return a;
    uint8_t* header = a.data() + qelformat::kSignatureSize;
    const uint64_t catalog = uint64_t{kStreamStart} + qelformat::Get32(header + kPackedSize);
    // The catalogue CRC runs over the records and names, which fill the file
    // from the end of the stream on.
    if (catalog <= a.size())
        qelformat::Put32(header + kCatalogCrc, Crc(a.data() + catalog, a.size() - static_cast<size_t>(catalog)));
    qelformat::Put32(header + kHeaderCrc, Crc(header + kHeaderCrcStart, kSolidHeaderSize - kHeaderCrcStart));
    return a;
}

}  // namespace qelfuzz
