#pragma once
// Reading standard archives: the open archive with its signature check, and
// the walk over its items.
//
// A damaged or crafted archive never makes the reader leave its buffers or
// go backwards: every header is checked against its CRC and against the
// file's length before anything in it is used, and the data of an item is
// delivered only up to its packed size (the rest of a read is zero bytes,
// so the item then fails its data CRC).
#include <cstdint>

#include "archive/ArchiveFormat.h"
#include "archive/ItemHeaderFields.h"
#include "archive/ItemStreams.h"
#include "core/Files.h"
#include "core/Garble.h"
#include "core/HeapBuffer.h"
#include "platform/Platform.h"

class TTMaskList;

// The fields readers and writers share: signature record, garble state and
// the item header being read or written.
class TTArchiveBase {
public:
    TTArchiveBase() : signature(qelformat::kSignatureSize), header(qelformat::kHeaderSize) {}
    TTArchiveBase(const TTArchiveBase&) = delete;
    TTArchiveBase& operator=(const TTArchiveBase&) = delete;

    TTHeapBuffer signature;
    TTGarble garble;
    TTHeapBuffer header;
};

class TTArchiveReader : public TTArchiveBase {
public:
    // Opens name (raising TTFileException when it cannot be opened) and reads
    // the signature record; position is then 8.
    explicit TTArchiveReader(const char* name);
    // The same on a file already open at its first byte (a file in memory,
    // say), which the caller keeps alive.
    explicit TTArchiveReader(TTInFile& source);

    bool IsSolid() const { return isSolid; }
    bool IsSignatureValid() const { return signatureValid; }
    void SetPassword(const char* text) { garble.SetPassword(text); }

    // Reads size bytes at the current file position. Bytes past the end of
    // the file come back as zeros.
    void ReadExact(uint8_t* buffer, uint32_t size);

private:
    TTInFile ownFile;  // the file opened by name

public:
    TTInFile& file;         // ownFile or the caller's
    uint32_t position = 0;  // offset of the next item (or of the solid data)
    uint32_t size = 0;      // length of the file when it was opened

private:
    void ReadSignature();
    bool isSolid = false;
    // The verdict of the signature check; the commands test it right after
    // opening.
    bool signatureValid = false;
};

// The items of a standard archive, in file order, filtered by masks on the
// part of the stored name after its last backslash.
class TTItemReader : public TTItemDataSource, public TTItemHeaderFields<TTItemReader> {
public:
    TTItemReader(TTMaskList& wanted, TTArchiveReader& reader) : masks(&wanted), archive(&reader) {}
    ~TTItemReader() override;
    TTItemReader(const TTItemReader&) = delete;
    TTItemReader& operator=(const TTItemReader&) = delete;

    // Reads the header and name at position and checks them; raises
    // TTDamagedDataException("Bad archive file header") for a header that
    // fails its CRC, does not fit in the file, or whose sizes would move the
    // next item backwards or past the end of the file. The file is then
    // positioned at the item's packed data.
    void ReadHeader();
    // Advances to the next item whose name part matches the masks: 1, or 0
    // when there are no more items. Items passed over are not read.
    int NextMatching();
    // Advances to the next item: 1 when it matches the masks, 2 when it does
    // not, 0 at the end.
    int Next();

    const char* GetName() const { return name; }
    const char* GetNamePart() const;
    const uint8_t* GetHeader() const { return archive->header.Get(); }
    const uint8_t* Header() const { return archive->header.Get(); }

    uint8_t GetHostOS() const { return archive->header.Get()[qelformat::kHostOS]; }
    bool IsGarbled() const { return (Field16(qelformat::kItemFlags) & 1) != 0; }

    // The current item's packed data, un-garbled. Reads beyond its packed
    // size deliver zeros; the second read that finds no data at all raises
    // TTDamagedDataException ("CRC error"), since only damaged data leads
    // a decoder that far.
    void ReadData(uint8_t* buffer, uint32_t size) override;
    // The same without un-garbling, for copying an item unchanged.
    void ReadRawData(uint8_t* buffer, uint32_t size);
    void RestartGarble() override { archive->garble.Restart(); }

private:
    // Bytes of the current item's data that may still be read.
    uint32_t TakeData(uint32_t size);

    TTMaskList* masks;          // not owned
    TTArchiveReader* archive;   // not owned
    char* name = nullptr;       // current item's name, NUL-terminated
    uint32_t dataLeft = 0;      // packed bytes of the current item not yet read
    uint32_t fetchesPastEnd = 0;  // reads of the current item that found no data left
};
