// The one translation unit that sees <windows.h>: thin wrappers that take
// and give plain integers, so that nothing else meets the system's types.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// The generic-text macros would rename the wrappers below.
#undef CreateFile
#undef GetFileAttributes
#undef SetFileAttributes
#undef DeleteFile
#undef MoveFile
#undef MoveFileEx
#undef CreateDirectory
#undef FindFirstFile
#undef FindNextFile

#include <cstring>

#include "platform/win32/Kernel32.h"

// The platform header gives the same numbers under the same names; they are
// handed through unchanged.
static_assert(FILE_BEGIN == 0 && FILE_CURRENT == 1 && FILE_END == 2);
// Callers pass these constants straight to the system calls below without translation, so a
// differing number would ask for another operation; the build stops instead.
static_assert(CREATE_NEW == 1 && CREATE_ALWAYS == 2 && OPEN_EXISTING == 3 && OPEN_ALWAYS == 4);
static_assert(MOVEFILE_REPLACE_EXISTING == 0x1 && MOVEFILE_WRITE_THROUGH == 0x8);
static_assert(FILE_ATTRIBUTE_REPARSE_POINT == win32::kReparsePoint);
static_assert(INVALID_FILE_ATTRIBUTES == win32::kInvalidAttributes);
// The wrappers cast between uint32_t and DWORD, and SetFilePointer cuts a 64-bit distance into two
// LONG halves; both lose nothing only while these types are 32 bits wide.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4);

namespace win32 {

namespace {

// Splits a 64-bit tick count into halves: 0x100000002 gives high 1 and low 2. FromFileTime is the
// exact inverse.
FILETIME ToFileTime(uint64_t v) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(v);
    t.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return t;
}

// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
uint64_t FromFileTime(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Shared by FindFirstFile and FindNextFile, so the system's record never leaves this file. Each
// field of the entry is overwritten, which lets a caller reuse one entry for a whole listing.
void CopyEntry(const WIN32_FIND_DATAA& d, FindEntry* e) {
    e->attributes = d.dwFileAttributes;
    e->creationTime = FromFileTime(d.ftCreationTime);
    e->lastAccessTime = FromFileTime(d.ftLastAccessTime);
    e->lastWriteTime = FromFileTime(d.ftLastWriteTime);
    e->size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    // The copy takes the whole array, so both arrays must have the same size or it would read past
    // the source.
    static_assert(sizeof e->name == sizeof d.cFileName);
    std::memcpy(e->name, d.cFileName, sizeof e->name);
    e->name[sizeof e->name - 1] = 0;
}

}  // namespace

uint32_t LastError() { return ::GetLastError(); }
void SetLastError(uint32_t error) { ::SetLastError(error); }

// The system reports failure as INVALID_HANDLE_VALUE, not null; mapping it here lets callers test
// a handle with a plain !h.
Handle CreateFile(const char* name, uint32_t access, uint32_t creation) {
    HANDLE h = ::CreateFileA(name, access, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

Handle CreateFileEx(const char* name, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags) {
    HANDLE h = ::CreateFileA(name, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// The copy is a handle of its own and needs its own CloseHandle; the file stays open, and its
// sharing limits stay in force, until both are closed.
Handle DuplicateFile(Handle file) {
    HANDLE copy = nullptr;
    HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, file, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
    return copy;
}

uint32_t GetHandleAttributes(Handle file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info)) return kInvalidAttributes;
    return info.dwFileAttributes;
}

bool SetHandleAttributes(Handle file, uint32_t attributes) {
    FILE_BASIC_INFO info = {};  // zero times: left as they are
    // A zero here would mean "leave the attributes alone", so clearing them all takes
    // FILE_ATTRIBUTE_NORMAL, which SetFileAttributesByHandle passes when no other bit is left.
    info.FileAttributes = attributes;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
}

// The handle must have been opened with DELETE access (kDeleteAccess), which CreateFile above does
// not add by itself.
bool DeleteOnClose(Handle file) {
    FILE_DISPOSITION_INFO info = {TRUE};  // DeleteFile: the field shares the macro's name
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

bool IsDiskFile(Handle file) { return ::GetFileType(file) == FILE_TYPE_DISK; }

// One system call, which may deliver less than size. At the end of a file it succeeds with *read
// at 0, which is how the looping caller knows to stop.
bool ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* read) {
    DWORD n = 0;
    BOOL ok = ::ReadFile(file, buffer, size, &n, nullptr);
    *read = n;
    return ok != 0;
}

bool WriteFile(Handle file, const void* buffer, uint32_t size, uint32_t* written) {
    DWORD n = 0;
    BOOL ok = ::WriteFile(file, buffer, size, &n, nullptr);
    *written = n;
    return ok != 0;
}

bool SetFilePointer(Handle file, int64_t distance, uint32_t method, uint64_t* newPosition) {
    // The shift keeps the sign: -1 becomes high -1 and low 0xFFFFFFFF, which the system joins back
    // into -1. On return, high holds the upper half of the new position.
    LONG high = static_cast<LONG>(distance >> 32);
    DWORD low = ::SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(distance)), &high, method);
    // INVALID_SET_FILE_POINTER is also a valid low half; the last error tells.
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return false;
    // Going through DWORD keeps a high half with its top bit set from spreading ones over the
    // upper bits. High 1 and low 0x10 give 0x100000010.
    if (newPosition) *newPosition = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    return true;
}

// Cuts or extends the file at the current position, so the position must be set first, as
// ReplaceWithNewFile does by moving to 0.
bool SetEndOfFile(Handle file) { return ::SetEndOfFile(file) != 0; }
bool FlushFileBuffers(Handle file) { return ::FlushFileBuffers(file) != 0; }
bool CloseHandle(Handle file) { return ::CloseHandle(file) != 0; }

bool SetFileTime(Handle file, const uint64_t* creation, const uint64_t* lastAccess, const uint64_t* lastWrite) {
    // A time that was not given stays uninitialized here; the call below passes null in its place,
    // so it is never read.
    FILETIME c, a, w;
    if (creation) c = ToFileTime(*creation);
    if (lastAccess) a = ToFileTime(*lastAccess);
    if (lastWrite) w = ToFileTime(*lastWrite);
    return ::SetFileTime(file, creation ? &c : nullptr, lastAccess ? &a : nullptr, lastWrite ? &w : nullptr) != 0;
}

uint32_t GetFileAttributes(const char* name) { return ::GetFileAttributesA(name); }
bool SetFileAttributes(const char* name, uint32_t attributes) { return ::SetFileAttributesA(name, attributes) != 0; }
bool DeleteFile(const char* name) { return ::DeleteFileA(name) != 0; }
bool MoveFile(const char* from, const char* to) { return ::MoveFileA(from, to) != 0; }
bool MoveFileEx(const char* from, const char* to, uint32_t flags) { return ::MoveFileExA(from, to, flags) != 0; }
bool CreateDirectory(const char* name) { return ::CreateDirectoryA(name, nullptr) != 0; }

uint64_t PhysicalMemory() {
    MEMORYSTATUSEX status;
    // The system checks this size and fails the call unless it is set beforehand.
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

Handle FindFirstFile(const char* pattern, FindEntry* entry) {
    WIN32_FIND_DATAA d;
    HANDLE h = ::FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    CopyEntry(d, entry);
    return h;
}

// False means either the end of the listing or a real failure. Only the last error
// (ERROR_NO_MORE_FILES at the end) tells them apart, so it must be read before FindClose or
// another call can change it.
bool FindNextFile(Handle search, FindEntry* entry) {
    WIN32_FIND_DATAA d;
    if (!::FindNextFileA(search, &d)) return false;
    CopyEntry(d, entry);
    return true;
}

bool FindClose(Handle search) { return ::FindClose(search) != 0; }

// The system applies the daylight saving rule in force now, not the one at the given time, so a
// summer time converted in winter can be an hour off the clock of that day.
bool FileTimeToLocalFileTime(uint64_t utc, uint64_t* local) {
    FILETIME in = ToFileTime(utc), out;
    if (!::FileTimeToLocalFileTime(&in, &out)) return false;
    *local = FromFileTime(out);
    return true;
}

bool LocalFileTimeToFileTime(uint64_t local, uint64_t* utc) {
    FILETIME in = ToFileTime(local), out;
    if (!::LocalFileTimeToFileTime(&in, &out)) return false;
    *utc = FromFileTime(out);
    return true;
}

bool FileTimeToSystemTime(uint64_t time, uint16_t fields[8]) {
    FILETIME in = ToFileTime(time);
    SYSTEMTIME st;
    if (!::FileTimeToSystemTime(&in, &st)) return false;
    // Day of week comes third, before the day of the month, so the day is fields[3].
    const WORD values[8] = {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay,
                            st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    for (int i = 0; i < 8; ++i) fields[i] = values[i];
    return true;
}

namespace {
bool (*gConsoleHandler)(uint32_t) = nullptr;
// The system needs a WINAPI function taking a DWORD; this one adapts the plain handler to it.
// FALSE passes the event on to the next handler, in the end the default one, which terminates the
// process.
BOOL WINAPI ConsoleHandler(DWORD event) { return gConsoleHandler && gConsoleHandler(event) ? TRUE : FALSE; }
}  // namespace

bool SetConsoleHandler(bool (*handler)(uint32_t event)) {
    // Stored before registration, since an event may arrive on another thread as soon as the
    // system knows the handler.
    gConsoleHandler = handler;
    return ::SetConsoleCtrlHandler(ConsoleHandler, TRUE) != 0;
}

void ExitProcess(uint32_t code) { ::ExitProcess(code); }

bool ReadConsoleSecret(const char* prompt, std::string& secret) {
    // Opening the console by name reaches the keyboard even when standard input is redirected.
    // Write access on the input handle is needed to change its mode.
    HANDLE in = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    // The old mode must be known before echo is turned off, because it is put back after the line
    // is read.
    if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &saved)) {
        if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
        ::CloseHandle(in);
        return false;
    }
    DWORD n = 0;
    ::WriteFile(out, prompt, static_cast<DWORD>(std::strlen(prompt)), &n, nullptr);
    ::SetConsoleMode(in, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    secret.clear();
    bool ok = true;
    for (;;) {
        char c;
        // A failed read leaves the loop rather than the function, so the console mode is still
        // restored and both handles closed.
        if (!::ReadFile(in, &c, 1, &n, nullptr)) {
            ok = false;
            break;
        }
        // Enter arrives as "\r\n": typing ab gives "ab", with '\r' dropped and '\n' ending the
        // line. A read of zero bytes is end of input and counts as success.
        if (n == 0 || c == '\n') break;
        if (c != '\r') secret += c;
    }
    ::SetConsoleMode(in, saved);
    ::WriteFile(out, "\r\n", 2, &n, nullptr);
    ::CloseHandle(out);
    ::CloseHandle(in);
    return ok;
}

// The outcome is ignored: without a usable standard error handle the text is lost and the caller
// carries on.
void WriteStandardError(const char* text, uint32_t size) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, size, &written, nullptr);
}

}  // namespace win32
