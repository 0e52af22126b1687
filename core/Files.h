#pragma once
// Files opened through the platform layer. Every failing system call raises
// TTFileException right after the call, so its cause describes that call.
// Positions and sizes are 32-bit: files of 4 GB or more are not supported.
#include <cstdint>
#include <string>

#include "platform/Platform.h"

class TTFile {
public:
    TTFile() = default;
    TTFile(const TTFile&) = delete;
    TTFile& operator=(const TTFile&) = delete;
    // Closes the file, ignoring the result.
    virtual ~TTFile();

    // The current position.
    virtual uint32_t GetPosition();
    // The size of the file; the position is left where it was. A file of
    // 4 GB or more raises (cause "generic") instead of reporting a wrong size.
    virtual uint32_t GetSize();
    // Moves to position bytes from the start.
    virtual void Seek(uint32_t position);

    // False when the system refuses (the handle is then kept and a second
    // Close releases it); closing a closed file returns true.
    bool Close();
    // Close, raising TTFileException when the system refuses: for a file
    // written, a failed close can mean lost data, like a failed write.
    void CloseChecked();
    bool IsOpen() const { return handle != nullptr; }
    // Takes over an open handle (closing any file open before); null raises
    // with the last error.
    void Adopt(HANDLE file);
    HANDLE Handle() const { return handle; }

    // Raises the TTFileException of the call that just failed (or of
    // cause), naming this file.
    [[noreturn]] void Raise() const;
    [[noreturn]] void Raise(int32_t cause) const;

protected:
    HANDLE handle = nullptr;  // null when no file is open
    std::string name;         // as given to Open, for messages
};

class TTInFile : public TTFile {
public:
    // Opens an existing file for reading, without sharing. Raises on failure
    // (for example "fileNotFound" or "sharingViolation"). An open file is
    // closed first.
    void Open(const char* name);
    // Reads up to size bytes and returns how many were read: fewer only at
    // the end of the file. size 0 returns 0 without a system call.
    virtual uint32_t Read(uint8_t* buffer, uint32_t size);
};

class TTOutFile : public TTFile {
public:
    // Opens for writing, creating the file when missing and keeping its
    // contents when present; the position starts at 0, nothing is cut.
    void Open(const char* name);
    // Creates relative below the directory base as a new file, never through
    // a link and never over anything that stands there (see
    // CreateNewFileBelow). Raises on failure.
    void CreateBelow(const char* base, const char* relative);
    // Creates a private file under a hidden unused name in the directory of
    // relative below base, to be renamed over relative when complete.
    void CreateScratchBelow(const char* base, const char* relative);
    // Renames the file (made by one of the two above) to newName in its
    // directory, replacing whatever stands there, after flushing its data.
    // Raises on failure.
    void RenameReplacing(const char* newName);
    // Removes the file (made by one of the two above) by its current name.
    bool Delete();
    // Sets the attributes (only the read-only bit has an effect) on the open
    // file; false on failure.
    bool SetAttributes(uint32_t attributes);
    // The file is removed if the process is interrupted while it is marked.
    void RemoveOnInterrupt(bool remove);
    // Writes size bytes; a failing or short write raises. size 0 returns 0
    // without a system call.
    virtual uint32_t Write(const uint8_t* buffer, uint32_t size);
    // Seek(position), then ends the file there.
    virtual void SetSize(uint32_t position);
    // Flushes the file through to the device.
    virtual void Flush();
    // Times are FILETIMEs in local time as archives store them; each is
    // converted to UTC (a zero time stays zero and leaves that time as it
    // is). Returns false on failure, never raises.
    bool SetTimes(const FILETIME& creation, const FILETIME& lastAccess, const FILETIME& lastWrite);
};
