/*
 * Wraps a platform file handle so that a refused system call turns into a TTFileException carrying
 * the file's name. The opening methods close any earlier file, store the name and only then ask
 * for the handle, so a failed open can already be named. Reading, writing and seeking share the
 * one position the system keeps for the handle. Close, Delete, SetAttributes and SetTimes report
 * failure by returning false instead.
 */
#include "core/Files.h"

#include "core/Exceptions.h"
#include "core/FileFunctions.h"

TTFile::~TTFile() {
    // A failed close keeps the handle; the second attempt releases it.
    if (!Close()) Close();
}

// Moving by zero from the current place changes nothing but reports the 64-bit position. One above
// 0xFFFFFFFF raises, since the cast would wrap it: 0x100000005 would come back as 5.
uint32_t TTFile::GetPosition() {
    uint64_t position = 0;
    if (!SetFilePointer(handle, 0, FILE_CURRENT, &position)) Raise();
    if (position > 0xFFFFFFFFu) {
        // No system call has failed here, so the last error is set by hand for Raise to pick up.
        SetLastError(ERROR_GEN_FAILURE);
        Raise();
    }
    return static_cast<uint32_t>(position);
}

uint32_t TTFile::GetSize() {
    uint32_t position = GetPosition();
    uint64_t end = 0;
    if (!SetFilePointer(handle, 0, FILE_END, &end)) Raise();
    // The position is restored before the range check, so it is back in place even when an
    // oversized file raises.
    Seek(position);
    if (end > 0xFFFFFFFFu) {
        SetLastError(ERROR_GEN_FAILURE);
        Raise();
    }
    return static_cast<uint32_t>(end);
}

void TTFile::Seek(uint32_t position) {
    if (!SetFilePointer(handle, position, FILE_BEGIN, nullptr)) Raise();
}

bool TTFile::Close() {
    if (!handle) return true;
    if (!CloseHandle(handle)) return false;
    handle = nullptr;
    return true;
}

void TTFile::Raise() const {
    // The exception is built first, so it takes the last error before NameFile can disturb it.
    TTFileException error;
    error.NameFile(name);
    throw error;
}

void TTFile::Raise(int32_t cause) const {
    TTFileException error(cause);
    error.NameFile(name);
    throw error;
}

void TTFile::CloseChecked() {
    if (!Close()) Raise();
}

void TTFile::Adopt(HANDLE file) {
    Close();
    handle = file;
    if (!handle) Raise();
}

void TTInFile::Open(const char* fileName) {
    Close();
    name = fileName;
    handle = CreateFileA(fileName, GENERIC_READ, OPEN_EXISTING);
    if (!handle) Raise();
}

uint32_t TTInFile::Read(uint8_t* buffer, uint32_t size) {
    if (size == 0) return 0;
    uint32_t read = 0;
    if (!ReadFile(handle, buffer, size, &read)) Raise();
    return read;
}

void TTOutFile::Open(const char* fileName) {
    Close();
    name = fileName;
    handle = CreateFileA(fileName, GENERIC_WRITE, OPEN_ALWAYS);
    if (!handle) Raise();
}

namespace {

// The name of relative below base, for messages.
std::string NameBelow(const char* base, const char* relative) {
    return (base && *base) ? std::string(base) + "/" + relative : std::string(relative);
}

}  // namespace

void TTOutFile::CreateBelow(const char* base, const char* relative) {
    Close();
    name = NameBelow(base, relative);
    handle = CreateNewFileBelow(base, relative, GENERIC_WRITE);
    if (!handle) Raise();
}

void TTOutFile::CreateScratchBelow(const char* base, const char* relative) {
    Close();
    // The name kept for messages is that of the intended target, not the hidden one the file has
    // on disk.
    name = NameBelow(base, relative);
    handle = CreateScratchFileBelow(base, relative);
    if (!handle) Raise();
}

void TTOutFile::RenameReplacing(const char* newName) {
    if (!RenameFileByHandle(handle, newName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Raise();
}

// The handle stays open after a successful delete and still has to be closed.
bool TTOutFile::Delete() { return handle && DeleteFileByHandle(handle); }

bool TTOutFile::SetAttributes(uint32_t attributes) { return handle && SetFileAttributesByHandle(handle, attributes); }

void TTOutFile::RemoveOnInterrupt(bool remove) {
    if (handle) SetRemoveOnInterrupt(handle, remove);
}

uint32_t TTOutFile::Write(const uint8_t* buffer, uint32_t size) {
    if (size == 0) return 0;
    uint32_t written = 0;
    if (!WriteFile(handle, buffer, size, &written)) Raise();
    // A short write that the system calls a success still loses data; the
    // cause is whatever error number is current.
    if (written != size) Raise();
    return written;
}

// The position ends at the new end of the file: SetSize(100) on a 300-byte file drops the last 200
// bytes, and the next write goes to offset 100.
void TTOutFile::SetSize(uint32_t position) {
    Seek(position);
    if (!SetEndOfFile(handle)) Raise();
}

void TTOutFile::Flush() {
    if (!FlushFileBuffers(handle)) Raise();
}

bool TTOutFile::SetTimes(const FILETIME& creation, const FILETIME& lastAccess, const FILETIME& lastWrite) {
    if (!handle) return false;
    FILETIME c = ToUtcTime(creation);
    FILETIME a = ToUtcTime(lastAccess);
    FILETIME w = ToUtcTime(lastWrite);
    return SetFileTime(handle, &c, &a, &w);
}
