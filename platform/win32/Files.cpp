// File handles, names and errors over the real Win32 calls. The error
// numbers are the system's own; names go to the system as they are ('\' and
// '/' both separate, drive letters and UNC prefixes are paths).
#include <new>

#include "platform/Platform.h"
#include "platform/win32/Kernel32.h"
#include "platform/win32/Win32Internal.h"

using win32_detail::Fail;
using win32_detail::InjectedCall;
using win32_detail::InjectFailure;

namespace win32_detail {

bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace win32_detail

namespace {

// Bits SetFileAttributesA accepts on a file; the others (directory,
// reparse point, compressed, ...) describe what a file is and are not set.
constexpr uint32_t kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | 0x100 /* temporary */ |
                                         0x1000 /* offline */ | 0x2000 /* not content indexed */;

}  // namespace

uint32_t GetLastError() { return win32::LastError(); }
void SetLastError(uint32_t error) { win32::SetLastError(error); }

HANDLE CreateFileA(const char* name, uint32_t access, uint32_t creation) {
    if (!name || !*name) {
        Fail(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (creation < CREATE_NEW || creation > OPEN_ALWAYS) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    win32::Handle h = win32::CreateFile(name, access & (GENERIC_READ | GENERIC_WRITE), creation);
    if (!h) return nullptr;
    // Names such as CON, NUL or COM1 open devices; only files on a disk are
    // read or written, as on POSIX.
    if (!win32::IsDiskFile(h)) {
        win32::CloseHandle(h);
        Fail(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* file = new (std::nothrow) PlatformFile;
    if (file) {
        file->handle = h;
        file->writable = (access & GENERIC_WRITE) != 0;
    } else {
        win32::CloseHandle(h);
        Fail(8);  // not enough memory
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return file;
}

bool ReadFile(HANDLE file, void* buffer, uint32_t size, uint32_t* read) {
    if (read) *read = 0;
    if (!file || !file->handle) return Fail(ERROR_INVALID_HANDLE);
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        uint32_t n = 0;
        if (!win32::ReadFile(file->handle, p + done, size - done, &n)) {
            if (read) *read = done;
            return false;
        }
        if (n == 0) break;
        done += n;
    }
    if (read) *read = done;
    return true;
}

bool WriteFile(HANDLE file, const void* buffer, uint32_t size, uint32_t* written) {
    if (written) *written = 0;
    if (!file || !file->handle) return Fail(ERROR_INVALID_HANDLE);
    auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    if (InjectFailure(InjectedCall::write)) return false;
    while (done < size) {
        uint32_t n = 0;
        if (!win32::WriteFile(file->handle, p + done, size - done, &n)) {
            if (written) *written = done;
            return false;
        }
        if (n == 0) break;  // reported as success; the caller sees the short count
        done += n;
    }
    if (written) *written = done;
    return true;
}

bool SetFilePointer(HANDLE file, int64_t distance, uint32_t method, uint64_t* newPosition) {
    if (!file || !file->handle) return Fail(ERROR_INVALID_HANDLE);
    if (method > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
    return win32::SetFilePointer(file->handle, distance, method, newPosition);
}

bool SetEndOfFile(HANDLE file) {
    if (!file || !file->handle) return Fail(ERROR_INVALID_HANDLE);
    return win32::SetEndOfFile(file->handle);
}

bool FlushFileBuffers(HANDLE file) {
    if (!file || !file->handle) return Fail(ERROR_INVALID_HANDLE);
    if (InjectFailure(InjectedCall::fsync)) return false;
    return win32::FlushFileBuffers(file->handle);
}

bool CloseHandle(HANDLE file) {
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    win32_detail::ForgetOnInterrupt(file);
    if (file->handle) {
        win32::Handle h = file->handle;
        // A failed CloseHandle has still released the handle: it is never
        // closed a second time.
        file->handle = nullptr;
        bool ok = win32::CloseHandle(h);
        if (ok && file->writable && InjectFailure(InjectedCall::close)) ok = false;
        if (!ok) return false;
    }
    delete file;
    return true;
}

bool SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    if (!file || !file->handle) return Fail(ERROR_INVALID_HANDLE);
    uint64_t values[3];
    const uint64_t* given[3] = {};
    const FILETIME* times[3] = {creation, lastAccess, lastWrite};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!times[i] || FileTimeToU64(*times[i]) == 0) continue;  // zero: leave as it is
        values[i] = FileTimeToU64(*times[i]);
        given[i] = &values[i];
        any = true;
    }
    return !any || win32::SetFileTime(file->handle, given[0], given[1], given[2]);
}

// ---- Names --------------------------------------------------------------

uint32_t GetFileAttributesA(const char* name) {
    if (!name || !*name) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return win32::GetFileAttributes(name);
}

bool SetFileAttributesA(const char* name, uint32_t attributes) {
    uint32_t settable = attributes & kSettableAttributes;
    return win32::SetFileAttributes(name, settable ? settable : FILE_ATTRIBUTE_NORMAL);
}

bool DeleteFileA(const char* name) {
    if (!name || !*name) return Fail(ERROR_FILE_NOT_FOUND);
    return win32::DeleteFile(name);
}

namespace {
// Windows says ERROR_ALREADY_EXISTS where the layer promises ERROR_FILE_EXISTS.
bool MoveResult(bool ok) {
    if (!ok && GetLastError() == 183) SetLastError(ERROR_FILE_EXISTS);
    return ok;
}
}  // namespace

bool MoveFileA(const char* from, const char* to) {
    if (InjectFailure(InjectedCall::rename)) return false;
    return MoveResult(win32::MoveFile(from, to));
}

bool MoveFileExA(const char* from, const char* to, uint32_t flags) {
    if (InjectFailure(InjectedCall::rename)) return false;
    return MoveResult(win32::MoveFileEx(from, to, flags));
}

bool CreateDirectoryA(const char* name) {
    if (!name || !*name) return Fail(ERROR_PATH_NOT_FOUND);
    return win32::CreateDirectory(name);
}
