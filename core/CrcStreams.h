#pragma once
// Streams that keep a CRC-32 of every byte that passes through them.
#include <cstdint>

#include "core/Crc32.h"
#include "core/Files.h"
#include "core/Streams.h"

class TTCrcInStream : public TTInStream {
public:
    // ReadRaw, then the CRC over all size bytes asked for.
    uint32_t Read(uint8_t* buffer, uint32_t size) override;
    uint32_t GetCrc() const { return crc.GetDigest(); }
    void ResetCrc() { crc.Init(); }

protected:
    virtual uint32_t ReadRaw(uint8_t* buffer, uint32_t size) = 0;
    TTCrc32 crc;
};

class TTCrcOutStream : public TTOutStream {
public:
    // The CRC over the bytes, then WriteRaw.
    uint32_t Write(const uint8_t* buffer, uint32_t size) override;
    uint32_t GetCrc() const { return crc.GetDigest(); }
    void ResetCrc() { crc.Init(); }

protected:
    virtual uint32_t WriteRaw(const uint8_t* buffer, uint32_t size) = 0;
    TTCrc32 crc;
};

// A file read for compression. Asking for more bytes than the file still
// delivers (it shrank or was cut while being archived) raises
// TTFileException with cause "endOfFile": the data is never padded.
class TTFileCrcInStream : public TTCrcInStream {
public:
    // Opens name; raises when it cannot be opened.
    explicit TTFileCrcInStream(const char* name);
    // Starts over: CRC reset and back to the first byte.
    void Rewind();
    TTInFile file;

protected:
    uint32_t ReadRaw(uint8_t* buffer, uint32_t size) override;
};

// A file written by extraction. Opened like TTOutFile (created when missing,
// contents kept); closed by the destructor.
class TTFileCrcOutStream : public TTCrcOutStream {
public:
    explicit TTFileCrcOutStream(const char* name);
    bool SetTimes(const FILETIME& creation, const FILETIME& lastAccess, const FILETIME& lastWrite) {
        return file.SetTimes(creation, lastAccess, lastWrite);
    }
    TTOutFile file;

protected:
    uint32_t WriteRaw(const uint8_t* buffer, uint32_t size) override;
};

// A sink that only checksums (the test command).
class TTNullCrcOutStream : public TTCrcOutStream {
protected:
    uint32_t WriteRaw(const uint8_t*, uint32_t size) override { return size; }
};
