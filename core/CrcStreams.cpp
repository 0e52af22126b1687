#include "core/CrcStreams.h"

#include "core/Exceptions.h"

uint32_t TTCrcInStream::Read(uint8_t* buffer, uint32_t size) {
    uint32_t n = ReadRaw(buffer, size);
    crc.Update(buffer, size);
    return n;
}

uint32_t TTCrcOutStream::Write(const uint8_t* buffer, uint32_t size) {
    crc.Update(buffer, size);
    return WriteRaw(buffer, size);
}

TTFileCrcInStream::TTFileCrcInStream(const char* name) { file.Open(name); }

void TTFileCrcInStream::Rewind() {
    ResetCrc();
    file.Seek(0);
}

uint32_t TTFileCrcInStream::ReadRaw(uint8_t* buffer, uint32_t size) {
    uint32_t n = file.Read(buffer, size);
    // Callers ask only for bytes the file held when it was listed; fewer
    // means it shrank meanwhile, and its archived copy would be wrong.
    if (n != size) file.Raise(14);
    return n;
}

TTFileCrcOutStream::TTFileCrcOutStream(const char* name) { file.Open(name); }

uint32_t TTFileCrcOutStream::WriteRaw(const uint8_t* buffer, uint32_t size) { return file.Write(buffer, size); }
