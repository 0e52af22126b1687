#pragma once
// Writing standard archives item by item. For each item the room for header
// and name is skipped, the packed data written (garbled when a password is
// set), and the header patched in front of it by EndItem.
//
// The format's positions and sizes are 32-bit: a write that would make the
// archive reach 4 GB raises a message exception instead of wrapping, so a
// damaged archive is never produced (the driver then leaves the old archive
// as it was).
#include <cstdint>

#include "archive/ArchiveReader.h"
#include "archive/ItemStreams.h"
#include "core/Files.h"
#include "core/HeapBuffer.h"
#include "platform/Platform.h"

class TTArchiveWriter : public TTArchiveBase, public TTItemDataSink {
public:
    // Opens fileName (the temporary file; it must not exist or be empty) and
    // writes the signature record. Any failure to open raises
    // TTExceptionCodeMessage(ExitCode::cannotCreate, "Can not open " + displayName).
    TTArchiveWriter(const char* fileName, uint16_t archiveFlags, const char* displayName);
    // The same on a file already open for writing (taken over; null raises
    // the last error as a file error).
    TTArchiveWriter(HANDLE file, uint16_t archiveFlags, const char* displayName);
    // The same on a file object already open (a file in memory, say), which
    // the caller keeps alive; it is cut to the signature record.
    TTArchiveWriter(TTOutFile& target, uint16_t archiveFlags, const char* displayName);
    ~TTArchiveWriter() override;

    void SetPassword(const char* text) { garble.SetPassword(text); }

    // Starts an item named name: its data is written after the room left for
    // the header and the name.
    void BeginItem(const char* itemName);

    void SetCreationTime(const FILETIME& t) { SetTime(qelformat::kCreationTime, t); }
    void SetLastAccessTime(const FILETIME& t) { SetTime(qelformat::kLastAccessTime, t); }
    void SetLastWriteTime(const FILETIME& t) { SetTime(qelformat::kLastWriteTime, t); }
    void SetAttributes(uint32_t a) { qelformat::Put32(header.Get() + qelformat::kAttributes, a); }
    void SetOriginalSize(uint32_t n) { qelformat::Put32(header.Get() + qelformat::kOriginalSize, n); }
    void SetPackedSize(uint32_t n) { qelformat::Put32(header.Get() + qelformat::kPackedSize, n); }
    void SetDataCrc(uint32_t c) { qelformat::Put32(header.Get() + qelformat::kDataCrc, c); }
    void SetMethod(uint8_t m) { header.Get()[qelformat::kMethod] = m; }
    void SetMethodParam(uint16_t p) { qelformat::Put16(header.Get() + qelformat::kMethodParam, p); }

    const char* GetName() const { return name; }
    const char* GetNamePart() const;
    uint32_t GetOriginalSize() const { return qelformat::Get32(header.Get() + qelformat::kOriginalSize); }
    uint32_t GetPackedSize() const { return qelformat::Get32(header.Get() + qelformat::kPackedSize); }

    // Takes the 56 bytes of a header read by a TTItemReader (an item copied
    // unchanged); EndItem recomputes version, host and CRC. The garble flag
    // stays as stored, since the copied data is still garbled (or not)
    // exactly as before, whatever password the copying run has.
    void CopyHeader(const uint8_t* source);

    // Garbles a copy of the bytes (the caller's buffer stays as it is) and
    // writes it.
    void WriteData(const uint8_t* buffer, uint32_t size) override;
    // Writes the bytes as they are.
    void WriteRawData(const uint8_t* buffer, uint32_t size);
    void RestartGarble() override { garble.Restart(); }

    // Discards the data written for the current item so far.
    void RestartItemData();
    // Completes the header (flags from the password, version 3, host Win32,
    // header CRC), writes header and name at the item's start, and moves to
    // the next item.
    void EndItem();
    // Flushes the archive to the device and closes it; either failing
    // raises TTFileException, as a failed write does.
    void CloseFile();

private:
    // Writes the signature record.
    void Start(uint16_t archiveFlags);
    void SetTime(uint32_t offset, const FILETIME& t) {
        qelformat::Put64(header.Get() + offset, FileTimeToU64(t));
    }
    // Raises when size more bytes at the write position would take the file
    // to 4 GB or beyond.
    void CheckRoom(uint32_t size);

    TTOutFile ownFile;  // the file opened by name
    TTOutFile& file;    // ownFile or the caller's
    char* name = nullptr;     // current item's name
    char* displayName;        // the archive's own name, for messages
    uint32_t position = 0;    // where the current (or next) item starts
    uint32_t headerSize = 0;  // of the current item: 56 + name length
    uint64_t dataEnd = 0;     // file offset after the data written so far
    bool copied = false;      // the current item's header came from CopyHeader
    TTHeapBuffer scratch;     // garbled copy of data on its way out
};
