// Files created where other users and other runs may be at work: below an
// output directory without entering a reparse point (link, junction, mount
// point), exclusive creation (CREATE_NEW), and the temporary archive that
// doubles as the lock of a run.
//
// Files made here are opened with DELETE access and FILE_SHARE_DELETE and
// nothing else shared: no other open can read or write them, but they can
// be renamed (MoveFileExA) and removed (delete on close, so only ever this
// very file) while open. The A functions offer no directory handles, so the
// directories of a stored name are checked by name, one component at a
// time, just before the file is made.
#include <chrono>
#include <cstdio>
#include <new>
#include <string>

#include "platform/Platform.h"
#include "platform/win32/Kernel32.h"
#include "platform/win32/Win32Internal.h"

using win32_detail::Fail;
using win32_detail::InjectedCall;
using win32_detail::InjectFailure;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A component Windows would not take as the plain name it looks like: one
// holding ':' (a stream, or a drive) or made of dots and spaces only, which
// the system trims to nothing or to ".." ("..." and ".. " climb as ".."
// does). "." is passed over by the caller.
bool IsUnsafeComponent(const std::string& part) {
    if (part.find(':') != std::string::npos) return true;
    return part.find_first_not_of(". ") == std::string::npos;
}

// base (followed: the user named it) joined with every directory of
// relative but its last component, each checked to be a directory and not
// a reparse point. *directory gets the path with its trailing separator,
// *last the last component. Empty and "." components are passed over;
// "..", unsafe components and an empty last component fail with
// ERROR_INVALID_NAME.
bool ParentBelow(const char* base, const char* relative, std::string* directory, std::string* last) {
    std::string dir = base ? base : "";
    if (!dir.empty() && !IsSeparator(dir.back()) && dir.back() != ':') dir += '\\';
    const std::string path = relative ? relative : "";
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::string part = path.substr(start, end - start);
        if (end == path.size()) {
            if (part.empty() || part == "." || IsUnsafeComponent(part)) return Fail(ERROR_INVALID_NAME);
            *directory = dir;
            *last = part;
            return true;
        }
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (IsUnsafeComponent(part)) return Fail(ERROR_INVALID_NAME);
        const std::string next = dir + part;
        const uint32_t attributes = win32::GetFileAttributes(next.c_str());
        if (attributes == win32::kInvalidAttributes) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        if (attributes & win32::kReparsePoint) return Fail(ERROR_STOPPED_ON_SYMLINK);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_PATH_NOT_FOUND);
        dir = next + '\\';
    }
}

// The directory part (with its separator) and the last component of a
// path the user wrote.
bool SplitName(const char* name, std::string* directory, std::string* last) {
    const std::string path = name ? name : "";
    size_t cut = path.find_last_of("\\/:");
    *directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    *last = cut == std::string::npos ? path : path.substr(cut + 1);
    if (last->empty()) return Fail(ERROR_INVALID_NAME);
    return true;
}

constexpr uint32_t kOwnAccess = GENERIC_READ | GENERIC_WRITE | win32::kDeleteAccess;

HANDLE NewHandle(win32::Handle h, const std::string& directory, const std::string& name, bool hasName,
                 bool writable) {
    auto* file = new (std::nothrow) PlatformFile;
    if (!file) {
        win32::CloseHandle(h);
        Fail(8);  // not enough memory
        return nullptr;
    }
    file->handle = h;
    file->directory = directory;
    file->name = name;
    file->hasName = hasName;
    file->writable = writable;
    SetLastError(ERROR_SUCCESS);
    return file;
}

// Creates path as a new file that only this process may read or write.
// Devices are refused as CreateFileA refuses them.
win32::Handle CreateOwn(const std::string& path, uint32_t access) {
    win32::Handle h = win32::CreateFileEx(path.c_str(), access | win32::kDeleteAccess, win32::kShareDelete,
                                          CREATE_NEW, win32::kOpenReparsePoint);
    if (!h) {
        if (GetLastError() == 183) SetLastError(ERROR_FILE_EXISTS);
        return nullptr;
    }
    if (!win32::IsDiskFile(h)) {
        win32::CloseHandle(h);
        Fail(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return h;
}

// A new file under an unused name beside last in directory; *name gets the
// name. Creation is exclusive, so a taken name only costs another try.
win32::Handle CreateScratch(const std::string& directory, const std::string& last, std::string* name) {
    static unsigned counter = 0;
    const std::string stem = last.size() > 200 ? last.substr(0, 200) : last;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The clock and a counter: unlikely to be taken, and CREATE_NEW checks.
        const uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             (++counter * 2654435761u);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08lx", static_cast<unsigned long>(mix & 0xFFFFFFFFul));
        *name = "." + stem + suffix;
        win32::Handle h = CreateOwn(directory + *name, kOwnAccess);
        if (h) return h;
        if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    Fail(ERROR_FILE_EXISTS);
    return nullptr;
}

// MoveFileExA, with one difference: Windows will not replace a read-only
// file, where POSIX renames over one. The caller asked for the replacement,
// so the attribute goes and the move is tried once more (and comes back
// when that fails too).
bool MoveOver(const std::string& from, const std::string& to, uint32_t flags) {
    if (win32::MoveFileEx(from.c_str(), to.c_str(), flags)) return true;
    const uint32_t error = GetLastError();
    const uint32_t old = win32::GetFileAttributes(to.c_str());
    const bool readOnly = old != win32::kInvalidAttributes && (old & FILE_ATTRIBUTE_READONLY) &&
                          !(old & (FILE_ATTRIBUTE_DIRECTORY | win32::kReparsePoint));
    if ((flags & MOVEFILE_REPLACE_EXISTING) && error == ERROR_ACCESS_DENIED && readOnly &&
        win32::SetFileAttributes(to.c_str(), old & ~FILE_ATTRIBUTE_READONLY)) {
        if (win32::MoveFileEx(from.c_str(), to.c_str(), flags)) return true;
        const uint32_t again = GetLastError();
        win32::SetFileAttributes(to.c_str(), old);
        return Fail(again);
    }
    return Fail(error == 183 ? ERROR_FILE_EXISTS : error);
}

}  // namespace

HANDLE CreateNewFileBelow(const char* base, const char* relative, uint32_t access) {
    std::string directory, last;
    if (!ParentBelow(base, relative, &directory, &last)) return nullptr;
    win32::Handle h = CreateOwn(directory + last, access & (GENERIC_READ | GENERIC_WRITE));
    if (!h) return nullptr;
    return NewHandle(h, directory, last, true, (access & GENERIC_WRITE) != 0);
}

HANDLE CreateScratchFileBelow(const char* base, const char* relative) {
    std::string directory, last, name;
    if (!ParentBelow(base, relative, &directory, &last)) return nullptr;
    win32::Handle h = CreateScratch(directory, last, &name);
    if (!h) return nullptr;
    return NewHandle(h, directory, name, true, true);
}

bool CreateDirectoryBelow(const char* base, const char* relative) {
    std::string directory, last;
    if (!ParentBelow(base, relative, &directory, &last)) return false;
    if (!win32::CreateDirectory((directory + last).c_str())) {
        if (GetLastError() == 183) SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    return true;
}

int EntryBelow(const char* base, const char* relative) {
    std::string directory, last;
    if (!ParentBelow(base, relative, &directory, &last)) return -1;
    // GetFileAttributesA does not follow a link at the last component: a
    // dangling one is found too.
    if (win32::GetFileAttributes((directory + last).c_str()) != win32::kInvalidAttributes) return 1;
    // Nothing there only when the directory that would hold it exists:
    // a missing directory is "path not found", a failure as on POSIX.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
}

bool DeleteFileBelow(const char* base, const char* relative) {
    std::string directory, last;
    if (!ParentBelow(base, relative, &directory, &last)) return false;
    const std::string path = directory + last;
    // A read-only file cannot be deleted here: take the attribute away first.
    win32::SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return win32::DeleteFile(path.c_str());
}

HANDLE ClaimTemporaryFile(const char* name, bool* fresh) {
    *fresh = false;
    std::string directory, last;
    if (!SplitName(name, &directory, &last)) return nullptr;
    const std::string path = directory + last;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Nothing there: the new file is locked (not shared) from the moment
        // it exists, so no other run can take it for a leftover.
        win32::Handle h = CreateOwn(path, GENERIC_READ | GENERIC_WRITE);
        if (h) {
            *fresh = true;
            // The lock: data goes through DuplicateFileHandle.
            return NewHandle(h, directory, last, true, false);
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;

        // Something has the name. Only a plain file may be taken over, and
        // only when no live run has it open.
        const uint32_t attributes = win32::GetFileAttributes(path.c_str());
        if (attributes == win32::kInvalidAttributes) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
            return nullptr;
        }
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | win32::kReparsePoint | FILE_ATTRIBUTE_READONLY |
                          FILE_ATTRIBUTE_SYSTEM)) {
            Fail(ERROR_FILE_EXISTS);
            return nullptr;
        }
        h = win32::CreateFileEx(path.c_str(), kOwnAccess, win32::kShareDelete, OPEN_EXISTING,
                                win32::kOpenReparsePoint);
        if (!h) {
            const uint32_t error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) continue;
            // Held by a live run; or a file this user may not take.
            if (error == ERROR_SHARING_VIOLATION) return nullptr;
            if (error == ERROR_ACCESS_DENIED) Fail(ERROR_FILE_EXISTS);
            return nullptr;
        }
        // Open now, whatever stood there a moment ago: check what it is.
        const uint32_t held = win32::GetHandleAttributes(h);
        if (held == win32::kInvalidAttributes || (held & (FILE_ATTRIBUTE_DIRECTORY | win32::kReparsePoint)) ||
            !win32::IsDiskFile(h)) {
            win32::CloseHandle(h);
            Fail(ERROR_FILE_EXISTS);
            return nullptr;
        }
        return NewHandle(h, directory, last, true, false);
    }
    Fail(ERROR_SHARING_VIOLATION);
    return nullptr;
}

HANDLE ReplaceWithNewFile(HANDLE file) {
    if (!file || !file->handle || !file->hasName) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The leftover is open here and shared with nobody: cut to nothing in
    // place it is a new empty file, and its name is never without its lock.
    if (!win32::SetFilePointer(file->handle, 0, FILE_BEGIN, nullptr) || !win32::SetEndOfFile(file->handle))
        return nullptr;
    SetLastError(ERROR_SUCCESS);
    return file;
}

HANDLE DuplicateFileHandle(HANDLE file) {
    if (!file || !file->handle) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    win32::Handle copy = win32::DuplicateFile(file->handle);
    if (!copy) return nullptr;
    return NewHandle(copy, std::string(), std::string(), false, true);
}

bool RenameFileByHandle(HANDLE file, const char* newName, uint32_t flags) {
    if (!file || !file->handle || !file->hasName) return Fail(ERROR_INVALID_HANDLE);
    if (flags & MOVEFILE_WRITE_THROUGH) {
        if (!FlushFileBuffers(file)) return false;
    }
    std::lock_guard<std::recursive_mutex> held(win32_detail::InterruptLock());
    if (InjectFailure(InjectedCall::rename)) return false;
    const std::string from = file->directory + file->name, to = file->directory + newName;
    if (!MoveOver(from, to, flags)) return false;
    file->name = newName;
    win32_detail::ForgetOnInterrupt(file);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool DeleteFileByHandle(HANDLE file) {
    if (!file || !file->handle || !file->hasName) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::recursive_mutex> held(win32_detail::InterruptLock());
    // Removal on close: it is this very file that goes, whatever its name
    // has become meanwhile.
    if (!win32::DeleteOnClose(file->handle)) return false;
    win32_detail::ForgetOnInterrupt(file);
    return true;
}

bool SetFileAttributesByHandle(HANDLE file, uint32_t attributes) {
    if (!file || !file->handle) return Fail(ERROR_INVALID_HANDLE);
    constexpr uint32_t kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | 0x100 | 0x1000 | 0x2000;
    const uint32_t settable = attributes & kSettable;
    return win32::SetHandleAttributes(file->handle, settable ? settable : FILE_ATTRIBUTE_NORMAL);
}

bool SetFileAccessLike(HANDLE file, const char* model) {
    (void)model;
    if (!file || !file->handle) return Fail(ERROR_INVALID_HANDLE);
    // Access on Windows is the directory's inherited access list, which a
    // new file already has; there are no permission bits to copy.
    return true;
}
