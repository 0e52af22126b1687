#include "archive/ArchiveWriter.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Crc32.h"
#include "core/Exceptions.h"
#include "core/Names.h"

namespace {
char* CopyName(const char* text) {
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) throw TTMemoryException();
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The largest offset a 32-bit archive can reach: every position and size
// the format stores must stay below 4 GB.
constexpr uint64_t kArchiveLimit = 0xFFFFFFFFull;
}  // namespace

TTArchiveWriter::TTArchiveWriter(const char* fileName, uint16_t archiveFlags, const char* display)
    : file(ownFile), displayName(CopyName(display)), scratch(kBlockSize) {
    try {
        ownFile.Open(fileName);
    } catch (const TTException&) {
        std::string message = std::string("Can not open ") + display;
        std::free(displayName);
        throw TTExceptionCodeMessage(ExitCode::cannotCreate, message.c_str());
    }
    Start(archiveFlags);
}

TTArchiveWriter::TTArchiveWriter(HANDLE output, uint16_t archiveFlags, const char* display)
    : file(ownFile), displayName(CopyName(display)), scratch(kBlockSize) {
    try {
        ownFile.Adopt(output);
    } catch (...) {
        std::free(displayName);
        throw;
    }
    Start(archiveFlags);
}

void TTArchiveWriter::CloseFile() {
    file.Flush();
    file.CloseChecked();
}

TTArchiveWriter::TTArchiveWriter(TTOutFile& target, uint16_t archiveFlags, const char* display)
    : file(target), displayName(CopyName(display)), scratch(kBlockSize) {
    Start(archiveFlags);
}

void TTArchiveWriter::Start(uint16_t archiveFlags) {
    uint8_t* s = signature.Get();
    std::memcpy(s, qelformat::kMagic, sizeof qelformat::kMagic);
    qelformat::Put16(s + 6, archiveFlags);
    try {
        // The file should be new or empty; cutting it makes sure that bytes
        // of an earlier file that could not be removed never trail the
        // archive.
        file.SetSize(0);
        file.Seek(0);
        file.Write(s, qelformat::kSignatureSize);
    } catch (...) {
        std::free(displayName);
        throw;
    }
    position = qelformat::kSignatureSize;
    dataEnd = position;
}

TTArchiveWriter::~TTArchiveWriter() {
    std::free(name);
    std::free(displayName);
}

const char* TTArchiveWriter::GetNamePart() const { return NamePart(name ? name : ""); }

void TTArchiveWriter::BeginItem(const char* itemName) {
    size_t length = std::strlen(itemName);
    // The name length field is 16 bits; names come from the walk (at most 359
    // bytes) or from a header that was read, so this only guards the format.
    if (length > 0xFFFF - qelformat::kHeaderSize) throw TTExceptionMessage("Name too long");
    std::free(name);
    name = nullptr;
    name = CopyName(itemName);
    copied = false;
    qelformat::Put16(header.Get() + qelformat::kNameLength, static_cast<uint16_t>(length));
    headerSize = static_cast<uint32_t>(length) + qelformat::kHeaderSize;
    qelformat::Put16(header.Get() + qelformat::kHeaderSizeField, static_cast<uint16_t>(headerSize));
    dataEnd = static_cast<uint64_t>(position) + headerSize;
    CheckRoom(0);
    file.Seek(position + headerSize);
}

void TTArchiveWriter::CheckRoom(uint32_t size) {
    if (dataEnd + size > kArchiveLimit) {
        std::string message = std::string("Archive would reach 4 GB, not supported: ") + displayName;
        throw TTExceptionMessage(message.c_str());
    }
}

void TTArchiveWriter::CopyHeader(const uint8_t* source) {
    std::memcpy(header.Get(), source, qelformat::kHeaderSize);
    copied = true;
}

void TTArchiveWriter::WriteData(const uint8_t* buffer, uint32_t size) {
    if (!garble.IsActive()) {
        WriteRawData(buffer, size);
        return;
    }
    while (size > 0) {
        uint32_t n = size < kBlockSize ? size : kBlockSize;
        std::memcpy(scratch.Get(), buffer, n);
        garble.Apply(scratch.Get(), n);
        WriteRawData(scratch.Get(), n);
        buffer += n;
        size -= n;
    }
}

void TTArchiveWriter::WriteRawData(const uint8_t* buffer, uint32_t size) {
    CheckRoom(size);
    file.Write(buffer, size);
    dataEnd += size;
}

void TTArchiveWriter::RestartItemData() {
    file.Seek(position + headerSize);
    file.SetSize(position + headerSize);
    dataEnd = static_cast<uint64_t>(position) + headerSize;
}

void TTArchiveWriter::EndItem() {
    uint8_t* h = header.Get();
    uint32_t nameLength = headerSize - qelformat::kHeaderSize;
    // The header fields must describe what was written: the file position
    // of the next item must fit the format.
    uint64_t next = static_cast<uint64_t>(position) + headerSize + GetPackedSize();
    if (next > kArchiveLimit) {
        std::string message = std::string("Archive would reach 4 GB, not supported: ") + displayName;
        throw TTExceptionMessage(message.c_str());
    }
    // A new item is garbled exactly when a password is set; a copied item's
    // data was garbled (or not) by the run that wrote it.
    uint16_t garbled = copied ? (qelformat::Get16(h + qelformat::kItemFlags) & 1) : (garble.IsActive() ? 1 : 0);
    qelformat::Put16(h + qelformat::kItemFlags, garbled);
    qelformat::Put16(h + qelformat::kHeaderSizeField, static_cast<uint16_t>(headerSize));
    qelformat::Put16(h + qelformat::kNameLength, static_cast<uint16_t>(nameLength));
    qelformat::Put16(h + qelformat::kVersionField, qelformat::kVersion);
    h[qelformat::kHostOS] = qelformat::kHostWin32;
    TTCrc32 crc;
    crc.Update(h + qelformat::kCrcStart, qelformat::kHeaderSize - qelformat::kCrcStart);
    crc.Update(reinterpret_cast<const uint8_t*>(name), nameLength);
    qelformat::Put32(h + qelformat::kHeaderCrc, crc.GetDigest());
    file.Seek(position);
    file.Write(h, qelformat::kHeaderSize);
    file.Write(reinterpret_cast<const uint8_t*>(name), nameLength);
    position = static_cast<uint32_t>(next);
}
