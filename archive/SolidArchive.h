#pragma once
// Solid archives: all files coded as one stream.
//
//   offset 0            signature record, archiveFlags 1
//   offset 8            19-byte solid header (written last)
//   offset 27           the packed stream, packedSize bytes
//   27 + packedSize     file records (39 bytes each, then the name) back to
//                       back up to the end of the file; their number is not
//                       stored
//
// The records stand in stream order: file i's data follows file i-1's in
// the uncompressed stream, each exactly originalSize bytes. The password
// garble runs as one sequence over the whole packed stream.
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ItemStreams.h"
#include "core/Crc32.h"
#include "core/Files.h"
#include "core/Garble.h"
#include "core/HeapBuffer.h"
#include "platform/Platform.h"

class TTMaskList;

namespace qelsolid {

constexpr uint32_t kSolidHeaderSize = 19;
constexpr uint32_t kStreamStart = 8 + kSolidHeaderSize;  // 27
constexpr uint32_t kRecordSize = 39;

// Solid header offsets. headerCrc covers bytes 4 to 18.
enum SolidHeaderOffset : uint32_t {
    kHeaderCrc = 0,
    kMethod = 4,
    kMethodParam = 5,
    kVersion = 7,
    kCatalogCrc = 9,
    kPackedSize = 13,
    kSolidFlags = 17,
};
constexpr uint32_t kHeaderCrcStart = 4;

// File record offsets; the name follows at once.
enum RecordOffset : uint32_t {
    kAttributes = 0,  // all 32 bits
    kCreationTime = 4,
    kLastAccessTime = 12,
    kLastWriteTime = 20,
    kDataCrc = 28,    // 0 for an empty file
    kHostOS = 32,
    kOriginalSize = 33,
    kNameLength = 37,
};

}  // namespace qelsolid

class TTSolidArchiveWriter : public TTItemDataSink {
public:
    // Opens fileName (the temporary file; it must not exist or be empty),
    // writes the signature with bit 0 of archiveFlags set and leaves room
    // for the header. A failure to open raises
    // TTExceptionCodeMessage(ExitCode::cannotCreate, "Can not open " + displayName).
    TTSolidArchiveWriter(const char* fileName, uint16_t archiveFlags, const char* displayName);
    // The same on a file already open for writing (taken over; null raises
    // the last error as a file error).
    TTSolidArchiveWriter(HANDLE file, uint16_t archiveFlags, const char* displayName);
    ~TTSolidArchiveWriter() override = default;
    TTSolidArchiveWriter(const TTSolidArchiveWriter&) = delete;
    TTSolidArchiveWriter& operator=(const TTSolidArchiveWriter&) = delete;

    void SetPassword(const char* text) { garble.SetPassword(text); }

    // One record per file, all fields zero until set.
    void AllocateRecords(uint32_t n);
    uint32_t GetRecordCount() const { return recordCount; }
    void FirstRecord() { currentRecord = 0; }
    void NextRecord() { currentRecord += 1; }

    // Setters on the current record. A record index past the last one is a
    // broken contract of the caller and raises instead of writing anywhere.
    void SetRecordName(const char* name);
    void SetRecordCreationTime(const FILETIME& t) { PutTime(qelsolid::kCreationTime, t); }
    void SetRecordLastAccessTime(const FILETIME& t) { PutTime(qelsolid::kLastAccessTime, t); }
    void SetRecordLastWriteTime(const FILETIME& t) { PutTime(qelsolid::kLastWriteTime, t); }
    void SetRecordAttributes(uint32_t a) { Put32(qelsolid::kAttributes, a); }
    void SetRecordOriginalSize(uint32_t n) { Put32(qelsolid::kOriginalSize, n); }
    void SetRecordDataCrc(uint32_t c) { Put32(qelsolid::kDataCrc, c); }

    void SetMethod(uint8_t m) { solidHeader[qelsolid::kMethod] = m; }
    void SetMethodParam(uint16_t p) { qelformat::Put16(solidHeader + qelsolid::kMethodParam, p); }
    void SetPackedSize(uint32_t n) { qelformat::Put32(solidHeader + qelsolid::kPackedSize, n); }
    uint32_t GetPackedSize() const { return qelformat::Get32(solidHeader + qelsolid::kPackedSize); }
    void SetTotalSize(uint32_t n) { totalSize = n; }
    uint32_t GetTotalSize() const { return totalSize; }

    // Garbles a copy of the bytes (the caller's buffer stays as it is) and
    // appends it to the packed stream.
    void WriteData(const uint8_t* buffer, uint32_t size) override;
    void WriteRawData(const uint8_t* buffer, uint32_t size);
    void RestartGarble() override { garble.Restart(); }
    // Throws away the packed stream written so far, for a retry with the
    // next method.
    void RestartData();

    // Writes the catalogue after the stream and then the header at offset 8.
    // Until then the file has no valid header.
    void Finish();
    // Flushes the archive to the device and closes it; either failing
    // raises TTFileException, as a failed write does.
    void CloseFile();

private:
    // Writes the signature and leaves room for the header.
    void Start(uint16_t archiveFlags);
    uint8_t* Record();
    void Put32(uint32_t offset, uint32_t v) { qelformat::Put32(Record() + offset, v); }
    void PutTime(uint32_t offset, const FILETIME& t) { qelformat::Put64(Record() + offset, FileTimeToU64(t)); }

    TTHeapBuffer signature;
    TTGarble garble;
    TTOutFile file;
    uint8_t solidHeader[qelsolid::kSolidHeaderSize] = {};
    std::vector<uint8_t> records;          // recordCount * 39 bytes
    std::vector<std::vector<char>> names;  // one per record
    uint32_t recordCount = 0;
    uint32_t currentRecord = 0;
    uint32_t totalSize = 0;
    uint64_t dataEnd = qelsolid::kStreamStart;  // file offset after the stream so far
    TTHeapBuffer scratch;                       // garbled copy of data on its way out
};

class TTSolidArchiveReader : public TTItemDataSource {
public:
    // Reads and checks the header and the whole catalogue; the archive file
    // is left at the first byte of the packed stream. Raises
    // TTDamagedDataException("Bad archive header") when the header fails
    // its CRC or its stream does not fit in the file, and
    // TTDamagedDataException("Bad archive file header") when the records
    // fail catalogCrc, run past the end of the file, or describe a stream of
    // 4 GB or more.
    TTSolidArchiveReader(TTMaskList& masks, TTArchiveReader& archive);
    ~TTSolidArchiveReader() override = default;
    TTSolidArchiveReader(const TTSolidArchiveReader&) = delete;
    TTSolidArchiveReader& operator=(const TTSolidArchiveReader&) = delete;

    uint32_t GetRecordCount() const { return recordCount; }
    uint32_t GetPackedSize() const { return qelformat::Get32(solidHeader + qelsolid::kPackedSize); }
    uint8_t GetMethod() const { return solidHeader[qelsolid::kMethod]; }
    uint16_t GetMethodParam() const { return qelformat::Get16(solidHeader + qelsolid::kMethodParam); }
    uint16_t GetVersion() const { return qelformat::Get16(solidHeader + qelsolid::kVersion); }
    bool IsGarbled() const { return (qelformat::Get16(solidHeader + qelsolid::kSolidFlags) & 1) != 0; }
    // Sum of all records' originalSize (checked to fit 32 bits).
    uint32_t GetTotalSize() const { return totalSize; }

    // Walk over the records in file order: the first is current after
    // construction; past the last one, AtEnd() is true.
    void FirstRecord() { current = 0; }
    void NextRecord() { current += 1; }
    bool AtEnd() const { return current >= recordCount; }

    // Getters on the current record.
    const char* GetName() const { return nodes[current].name.data(); }
    const char* GetNamePart() const;
    uint32_t GetOriginalSize() const { return Field32(qelsolid::kOriginalSize); }
    FILETIME GetCreationTime() const { return Time(qelsolid::kCreationTime); }
    FILETIME GetLastAccessTime() const { return Time(qelsolid::kLastAccessTime); }
    FILETIME GetLastWriteTime() const { return Time(qelsolid::kLastWriteTime); }
    uint32_t GetAttributes() const { return Field32(qelsolid::kAttributes); }
    uint8_t GetHostOS() const { return nodes[current].record[qelsolid::kHostOS]; }
    uint32_t GetDataCrc() const { return Field32(qelsolid::kDataCrc); }
    bool CurrentMatches() const;

    // The packed stream, un-garbled; reads past packedSize deliver zeros, and
    // the second read that finds no data at all raises
    // TTDamagedDataException ("CRC error"), since only damaged data leads a
    // decoder that far.
    void ReadData(uint8_t* buffer, uint32_t size) override;
    void RestartGarble() override;

private:
    struct Node {
        uint8_t record[qelsolid::kRecordSize];
        std::vector<char> name;  // NUL-terminated
    };
    uint32_t Field32(uint32_t offset) const { return qelformat::Get32(nodes[current].record + offset); }
    FILETIME Time(uint32_t offset) const { return U64ToFileTime(qelformat::Get64(nodes[current].record + offset)); }

    TTArchiveReader* archive;  // not owned
    uint8_t solidHeader[qelsolid::kSolidHeaderSize] = {};
    TTMaskList* masks;         // not owned
    std::vector<Node> nodes;   // the catalogue in file order
    uint32_t current = 0;
    uint32_t recordCount = 0;
    uint32_t totalSize = 0;
    uint32_t dataLeft = 0;     // packed bytes not yet read
    uint32_t fetchesPastEnd = 0;  // reads of the stream that found no data left
    TTCrc32 catalogCheck;
};
