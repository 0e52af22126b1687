#include "archive/ArchiveReader.h"

#include <cstdlib>
#include <cstring>

#include "core/Crc32.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "core/Names.h"


namespace {
[[noreturn]] void BadHeader() { throw TTDamagedDataException("Bad archive file header"); }
}  // namespace

TTArchiveReader::TTArchiveReader(const char* name) : file(ownFile) {
    ownFile.Open(name);
    ReadSignature();
}

TTArchiveReader::TTArchiveReader(TTInFile& source) : file(source) { ReadSignature(); }

void TTArchiveReader::ReadSignature() {
    position = 0;
    size = file.GetSize();
    file.Seek(0);
    ReadExact(signature.Get(), qelformat::kSignatureSize);
    position = qelformat::kSignatureSize;
    // A file shorter than the record reads as zeros there and fails the check.
    if (size >= qelformat::kSignatureSize && qelformat::IsValidSignature(signature.Get())) {
        isSolid = (qelformat::Get16(signature.Get() + 6) & qelformat::kSolidFlag) != 0;
        signatureValid = true;
    }
}

void TTArchiveReader::ReadExact(uint8_t* buffer, uint32_t count) {
    uint32_t got = file.Read(buffer, count);
    if (got < count) std::memset(buffer + got, 0, count - got);
}

TTItemReader::~TTItemReader() { std::free(name); }

const char* TTItemReader::GetNamePart() const { return NamePart(name ? name : ""); }

void TTItemReader::ReadHeader() {
    uint8_t* h = archive->header.Get();
    uint64_t start = archive->position;
    // The header and the name must lie inside the file.
    if (start + qelformat::kHeaderSize > archive->size) BadHeader();
    archive->file.Seek(archive->position);
    archive->ReadExact(h, qelformat::kHeaderSize);
    uint32_t nameLength = qelformat::Get16(h + qelformat::kNameLength);
    if (start + qelformat::kHeaderSize + nameLength > archive->size) BadHeader();

    std::free(name);
    name = static_cast<char*>(std::malloc(nameLength + 1));
    if (!name) throw TTMemoryException();
    archive->ReadExact(reinterpret_cast<uint8_t*>(name), nameLength);
    name[nameLength] = 0;

    TTCrc32 crc;
    crc.Update(h + qelformat::kCrcStart, qelformat::kHeaderSize - qelformat::kCrcStart);
    crc.Update(reinterpret_cast<const uint8_t*>(name), nameLength);
    if (crc.GetDigest() != qelformat::Get32(h + qelformat::kHeaderCrc)) BadHeader();

    // The next item must start after this one's name and inside the file;
    // anything else would walk backwards (or stand still) or leave the file.
    uint32_t headerSize = qelformat::Get16(h + qelformat::kHeaderSizeField);
    uint64_t next = start + headerSize + GetPackedSize();
    if (headerSize < qelformat::kHeaderSize + nameLength || next > archive->size) BadHeader();
    dataLeft = GetPackedSize();
    fetchesPastEnd = 0;
}

int TTItemReader::NextMatching() {
    for (;;) {
        if (archive->position >= archive->size) return 0;
        ReadHeader();
        archive->position += qelformat::Get16(archive->header.Get() + qelformat::kHeaderSizeField) + GetPackedSize();
        if (masks->MatchesStored(GetName())) return 1;
    }
}

int TTItemReader::Next() {
    if (archive->position >= archive->size) return 0;
    ReadHeader();
    archive->position += qelformat::Get16(archive->header.Get() + qelformat::kHeaderSizeField) + GetPackedSize();
    return masks->MatchesStored(GetName()) ? 1 : 2;
}

uint32_t TTItemReader::TakeData(uint32_t size) {
    uint32_t n = size < dataLeft ? size : dataLeft;
    dataLeft -= n;
    return n;
}

void TTItemReader::ReadData(uint8_t* buffer, uint32_t size) {
    uint32_t n = TakeData(size);
    // Decoders fetch their input in blocks of at most kBlockSize bytes and
    // never ask for more than the packed size; a fetch that finds nothing
    // left comes only after the decoder used up a whole block past the end of
    // the packed data, which sound data never needs more than once. A second
    // one means the item's sizes do not belong to its data: it is stopped as
    // a checksum failure, instead of decoding padding up to a declared size
    // of up to 4 GB.
    if (n == 0 && ++fetchesPastEnd > 1) throw TTDamagedDataException();
    archive->ReadExact(buffer, n);
    archive->garble.Apply(buffer, n);
    if (n < size) std::memset(buffer + n, 0, size - n);
}

void TTItemReader::ReadRawData(uint8_t* buffer, uint32_t size) {
    uint32_t n = TakeData(size);
    archive->ReadExact(buffer, n);
    if (n < size) std::memset(buffer + n, 0, size - n);
}
