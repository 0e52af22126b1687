#pragma once
// The real Win32 calls behind the platform layer, with plain C++ types.
//
// The program's own declarations in platform/Platform.h use the Win32 names
// (CreateFileA, FILETIME, ...), so they cannot share a translation unit with
// <windows.h>. Kernel32.cpp is the only file that includes it; the rest of
// the Windows implementation reaches the system through these functions.
// Flag and error values are the Win32 ones, so they pass through unchanged.
// Every failing call leaves the system's last error set.
#include <cstdint>
#include <string>

namespace win32 {

using Handle = void*;  // a kernel32 handle; nullptr stands for none

uint32_t LastError();
void SetLastError(uint32_t error);

// CreateFileA without sharing (no other open of the file succeeds while this
// one lasts), normal attributes. nullptr on failure.
Handle CreateFile(const char* name, uint32_t access, uint32_t creation);
// CreateFileA with the sharing and flags given. share is a mask of
// kShareDelete (the file may be renamed or removed while open, which the
// program does only to files it made itself); flags kOpenReparsePoint opens
// a link or junction itself instead of what it points to.
constexpr uint32_t kDeleteAccess = 0x00010000;  // DELETE
constexpr uint32_t kShareDelete = 0x4;          // FILE_SHARE_DELETE
constexpr uint32_t kOpenReparsePoint = 0x00200000;
Handle CreateFileEx(const char* name, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags);
// DuplicateHandle within the process: the same open file and position.
Handle DuplicateFile(Handle file);
// The attributes of an open file, or kInvalidAttributes.
uint32_t GetHandleAttributes(Handle file);
// SetFileInformationByHandle: the attributes of the open file (times kept),
// and removal of the file when its last handle closes.
bool SetHandleAttributes(Handle file, uint32_t attributes);
bool DeleteOnClose(Handle file);
// True for a file on a disk: not a console, pipe, printer or other device.
bool IsDiskFile(Handle file);
bool ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* read);
bool WriteFile(Handle file, const void* buffer, uint32_t size, uint32_t* written);
bool SetFilePointer(Handle file, int64_t distance, uint32_t method, uint64_t* newPosition);
bool SetEndOfFile(Handle file);
bool FlushFileBuffers(Handle file);
bool CloseHandle(Handle file);
// Times in 100 ns ticks since 1601; a null pointer leaves that time as it is.
bool SetFileTime(Handle file, const uint64_t* creation, const uint64_t* lastAccess, const uint64_t* lastWrite);

constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
constexpr uint32_t kReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
uint32_t GetFileAttributes(const char* name);
bool SetFileAttributes(const char* name, uint32_t attributes);
bool DeleteFile(const char* name);
bool MoveFile(const char* from, const char* to);
bool MoveFileEx(const char* from, const char* to, uint32_t flags);
bool CreateDirectory(const char* name);
// GlobalMemoryStatusEx: installed physical memory in bytes, 0 on failure.
uint64_t PhysicalMemory();

struct FindEntry {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;
    char name[260] = {};
};
// FindFirstFileA / FindNextFileA / FindClose; nullptr when nothing matches.
Handle FindFirstFile(const char* pattern, FindEntry* entry);
bool FindNextFile(Handle search, FindEntry* entry);
bool FindClose(Handle search);

bool FileTimeToLocalFileTime(uint64_t utc, uint64_t* local);
bool LocalFileTimeToFileTime(uint64_t local, uint64_t* utc);
// year, month, day of week, day, hour, minute, second, milliseconds.
bool FileTimeToSystemTime(uint64_t time, uint16_t fields[8]);

// SetConsoleCtrlHandler with a handler told the event (CTRL_C_EVENT 0,
// CTRL_BREAK_EVENT 1, CTRL_CLOSE_EVENT 2, CTRL_LOGOFF_EVENT 5,
// CTRL_SHUTDOWN_EVENT 6); it returns true when it has handled the event.
bool SetConsoleHandler(bool (*handler)(uint32_t event));
[[noreturn]] void ExitProcess(uint32_t code);
// Shows prompt on the console (CONOUT$) and reads one line from it
// (CONIN$) with echo turned off; the line ends at Enter, which is not
// kept. False when the process has no console or reading fails.
bool ReadConsoleSecret(const char* prompt, std::string& secret);
// Writes text to the standard error handle, unbuffered.
void WriteStandardError(const char* text, uint32_t size);

}  // namespace win32
