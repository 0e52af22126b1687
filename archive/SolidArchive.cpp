#include "archive/SolidArchive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/Exceptions.h"
#include "core/Masks.h"
#include "core/Names.h"

using namespace qelsolid;

// ---- Writer ---------------------------------------------------------------

TTSolidArchiveWriter::TTSolidArchiveWriter(const char* fileName, uint16_t archiveFlags,
                                           const char* displayName)
    : signature(qelformat::kSignatureSize), scratch(kBlockSize) {
    try {
        file.Open(fileName);
    } catch (const TTException&) {
        std::string text = std::string("Can not open ") + displayName;
        throw TTExceptionCodeMessage(ExitCode::cannotCreate, text.c_str());
    }
    Start(archiveFlags);
}

TTSolidArchiveWriter::TTSolidArchiveWriter(HANDLE output, uint16_t archiveFlags, const char*)
    : signature(qelformat::kSignatureSize), scratch(kBlockSize) {
    file.Adopt(output);
    Start(archiveFlags);
}

void TTSolidArchiveWriter::CloseFile() {
    file.Flush();
    file.CloseChecked();
}

void TTSolidArchiveWriter::Start(uint16_t archiveFlags) {
    uint8_t* sig = signature.Get();
    std::memcpy(sig, qelformat::kMagic, sizeof qelformat::kMagic);
    qelformat::Put16(sig + 6, static_cast<uint16_t>(archiveFlags | qelformat::kSolidFlag));
    file.Seek(0);
    file.Write(sig, qelformat::kSignatureSize);
    // The header's bytes stay unwritten until Finish.
    file.Seek(kStreamStart);
}

void TTSolidArchiveWriter::AllocateRecords(uint32_t n) {
    records.assign(static_cast<size_t>(n) * kRecordSize, 0);
    names.assign(n, {});
    recordCount = n;
    currentRecord = 0;
}

uint8_t* TTSolidArchiveWriter::Record() {
    if (currentRecord >= recordCount) throw TTException();
    return records.data() + static_cast<size_t>(currentRecord) * kRecordSize;
}

void TTSolidArchiveWriter::SetRecordName(const char* name) {
    size_t length = std::strlen(name);
    // nameLength is a 16-bit field; the directory walk keeps paths far shorter.
    if (length > 0xFFFF) throw TTExceptionMessage("File name too long");
    uint8_t* record = Record();
    names[currentRecord].assign(name, name + length);
    qelformat::Put16(record + kNameLength, static_cast<uint16_t>(length));
}

void TTSolidArchiveWriter::WriteData(const uint8_t* buffer, uint32_t size) {
    // A stream reaching 4 GB cannot be described by the 32-bit packedSize.
    if (dataEnd + size >= (uint64_t{1} << 32)) throw TTExceptionMessage("Archive too large");
    while (size > 0) {
        uint32_t n = std::min(size, kBlockSize);
        std::memcpy(scratch.Get(), buffer, n);
        garble.Apply(scratch.Get(), n);
        file.Write(scratch.Get(), n);
        dataEnd += n;
        buffer += n;
        size -= n;
    }
}

void TTSolidArchiveWriter::WriteRawData(const uint8_t* buffer, uint32_t size) {
    if (dataEnd + size >= (uint64_t{1} << 32)) throw TTExceptionMessage("Archive too large");
    file.Write(buffer, size);
    dataEnd += size;
}

void TTSolidArchiveWriter::RestartData() {
    file.Seek(kStreamStart);
    file.SetSize(kStreamStart);
    dataEnd = kStreamStart;
}

void TTSolidArchiveWriter::Finish() {
    qelformat::Put16(solidHeader + kVersion, qelformat::kVersion);
    qelformat::Put16(solidHeader + kSolidFlags, garble.IsActive() ? 1 : 0);

    uint64_t catalogStart = uint64_t{kStreamStart} + GetPackedSize();
    uint64_t catalogSize = 0;
    for (uint32_t i = 0; i < recordCount; ++i) catalogSize += kRecordSize + names[i].size();
    if (catalogStart + catalogSize >= (uint64_t{1} << 32)) throw TTExceptionMessage("Archive too large");

    file.Seek(static_cast<uint32_t>(catalogStart));
    TTCrc32 crc;
    for (uint32_t i = 0; i < recordCount; ++i) {
        uint8_t* record = records.data() + static_cast<size_t>(i) * kRecordSize;
        record[kHostOS] = qelformat::kHostWin32;
        const uint8_t* name = reinterpret_cast<const uint8_t*>(names[i].data());
        uint32_t nameLength = static_cast<uint32_t>(names[i].size());
        crc.Update(record, kRecordSize);
        crc.Update(name, nameLength);
        file.Write(record, kRecordSize);
        file.Write(name, nameLength);
    }
    qelformat::Put32(solidHeader + kCatalogCrc, crc.GetDigest());

    TTCrc32 headerCrc;
    headerCrc.Update(solidHeader + kHeaderCrcStart, kSolidHeaderSize - kHeaderCrcStart);
    qelformat::Put32(solidHeader + kHeaderCrc, headerCrc.GetDigest());
    file.Seek(qelformat::kSignatureSize);
    file.Write(solidHeader, kSolidHeaderSize);
}

// ---- Reader ---------------------------------------------------------------

namespace {

[[noreturn]] void BadHeader() { throw TTDamagedDataException("Bad archive header"); }
[[noreturn]] void BadCatalog() { throw TTDamagedDataException("Bad archive file header"); }

}  // namespace

TTSolidArchiveReader::TTSolidArchiveReader(TTMaskList& maskList, TTArchiveReader& archiveReader)
    : archive(&archiveReader), masks(&maskList) {
    catalogCheck.Init();
    const uint32_t fileSize = archive->size;

    // A file too short to hold the header fails like a header whose CRC differs.
    if (fileSize < kStreamStart) BadHeader();
    archive->file.Seek(qelformat::kSignatureSize);
    archive->ReadExact(solidHeader, kSolidHeaderSize);
    TTCrc32 headerCrc;
    headerCrc.Update(solidHeader + kHeaderCrcStart, kSolidHeaderSize - kHeaderCrcStart);
    if (headerCrc.GetDigest() != qelformat::Get32(solidHeader + kHeaderCrc)) BadHeader();
    // A stream reaching past the end of the file cannot be read; it would
    // otherwise make the catalogue empty and the decoder read nothing.
    if (uint64_t{kStreamStart} + GetPackedSize() > fileSize) BadHeader();

    // The records run from the end of the stream to the end of the file.
    // Every record and name must lie wholly inside the file, and the sizes
    // together must fit the 32-bit stream length.
    uint64_t position = uint64_t{kStreamStart} + GetPackedSize();
    uint64_t sum = 0;
    archive->position = static_cast<uint32_t>(position);
    archive->file.Seek(archive->position);
    while (position < fileSize) {
        if (position + kRecordSize > fileSize) BadCatalog();
        Node node;
        archive->ReadExact(node.record, kRecordSize);
        uint32_t nameLength = qelformat::Get16(node.record + kNameLength);
        if (position + kRecordSize + nameLength > fileSize) BadCatalog();
        node.name.assign(nameLength + 1, '\0');
        archive->ReadExact(reinterpret_cast<uint8_t*>(node.name.data()), nameLength);
        catalogCheck.Update(node.record, kRecordSize);
        catalogCheck.Update(reinterpret_cast<const uint8_t*>(node.name.data()), nameLength);
        sum += qelformat::Get32(node.record + kOriginalSize);
        position += kRecordSize + nameLength;
        archive->position = static_cast<uint32_t>(position);
        nodes.push_back(std::move(node));
        recordCount += 1;
    }
    if (catalogCheck.GetDigest() != qelformat::Get32(solidHeader + kCatalogCrc)) BadCatalog();
    if (sum > 0xFFFFFFFFu) BadCatalog();
    totalSize = static_cast<uint32_t>(sum);

    archive->file.Seek(kStreamStart);
    dataLeft = GetPackedSize();
    current = 0;
}

const char* TTSolidArchiveReader::GetNamePart() const { return NamePart(GetName()); }

bool TTSolidArchiveReader::CurrentMatches() const { return masks->MatchesStored(GetName()); }

void TTSolidArchiveReader::RestartGarble() {
    // A new stream over the reader starts at the first packed byte and at the
    // password's first byte.
    archive->garble.Restart();
    archive->file.Seek(kStreamStart);
    dataLeft = GetPackedSize();
    fetchesPastEnd = 0;
}

void TTSolidArchiveReader::ReadData(uint8_t* buffer, uint32_t size) {
    uint32_t n = std::min(size, dataLeft);
    // As for a standard item: a sound stream never needs more than one fetch
    // that finds nothing left, so a second one means the records' sizes do
    // not belong to the stream. It is stopped as damaged data rather than
    // decoding (and, for x, writing) zeros up to a declared 4 GB.
    if (n == 0 && ++fetchesPastEnd > 1) throw TTDamagedDataException();
    if (n > 0) {
        archive->ReadExact(buffer, n);
        archive->garble.Apply(buffer, n);
        dataLeft -= n;
    }
    if (n < size) std::memset(buffer + n, 0, size - n);
}
