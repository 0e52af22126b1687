// Files created where other users and other runs may be at work: below an
// output directory without ever following a link, exclusive creation, the
// temporary archive that doubles as the lock of a run, and renames, removals
// and permissions applied through the open file rather than by name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

using platform_detail::Fail;
using platform_detail::FailWithErrno;
using platform_detail::InjectedCall;
using platform_detail::InjectFailure;
using platform_detail::InterruptsHeld;
using platform_detail::SystemName;

namespace {

void CloseQuietly(int fd) {
    if (fd < 0) return;
    int saved = errno;
    close(fd);
    errno = saved;
}

// Closes fd on every path out of a scope unless released.
struct FdGuard {
    int fd;
    explicit FdGuard(int d) : fd(d) {}
    ~FdGuard() { CloseQuietly(fd); }
    int Release() {
        int d = fd;
        fd = -1;
        return d;
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
};

int OpenDirectory(const std::string& path) {
    int fd;
    do {
        fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
#ifdef O_PATH
    // A directory that may be written but not listed.
    if (fd < 0 && errno == EACCES) fd = open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

// After a failed open of name in dir: a link there is reported as such.
bool FailComponent(int dir, const std::string& name) {
    int saved = errno;
    struct stat st;
    if ((saved == ELOOP || saved == ENOTDIR || saved == EMLINK) &&
        fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return Fail(ERROR_STOPPED_ON_SYMLINK);
        if (!S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    }
    errno = saved;
    return FailWithErrno();
}

// Opens base (followed: the caller chose it) and below it every directory
// of relative but its last component, one at a time and never through a
// link. Returns the directory that holds the last component, and that
// component in *last; -1 on failure. Empty and "." components are passed
// over; ".." and an empty last component are refused.
int OpenParentBelow(const char* base, const char* relative, std::string* last) {
    const std::string path = SystemName(relative);
    int dir = OpenDirectory(SystemName(base));
    if (dir < 0) {
        FailWithErrno();
        return -1;
    }
    FdGuard guard(dir);
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos) {
            if (part.empty() || part == "." || part == "..") {
                Fail(ERROR_INVALID_NAME);
                return -1;
            }
            *last = part;
            return guard.Release();
        }
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            Fail(ERROR_INVALID_NAME);
            return -1;
        }
        int next;
        do {
            next = openat(guard.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (next < 0 && errno == EINTR);
        if (next < 0) {
            FailComponent(guard.fd, part);
            return -1;
        }
        CloseQuietly(guard.fd);
        guard.fd = next;
    }
}

// The directory of a path the user wrote (followed) and its last component.
int OpenParentOf(const char* name, std::string* last) {
    const std::string path = SystemName(name);
    size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last->empty()) {
        Fail(ERROR_INVALID_NAME);
        return -1;
    }
    int dir = OpenDirectory(directory);
    if (dir < 0) FailWithErrno();
    return dir;
}

// 0 locked, 1 held by someone else, -1 the file system cannot lock.
int TryLock(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? 1 : -1;
    }
    return 0;
}

HANDLE NewHandle(int fd, int directory, const std::string& name, bool writable) {
    auto* file = new (std::nothrow) PlatformFile;
    if (!file) {
        CloseQuietly(fd);
        CloseQuietly(directory);
        Fail(8);  // not enough memory
        return nullptr;
    }
    file->fd = fd;
    file->directory = directory;
    file->name = name;
    file->writable = writable;
    SetLastError(ERROR_SUCCESS);
    return file;
}

// A name for a private file beside last, unlikely to be taken; creation is
// exclusive, so a taken one only costs another try.
std::string ScratchName(const std::string& last) {
    static unsigned counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20) ^
                        (++counter * 2654435761u);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08lx", mix & 0xFFFFFFFFul);
    std::string stem = last.size() > 200 ? last.substr(0, 200) : last;
    return "." + stem + suffix;
}

// Creates a new owner-only file under a scratch name in dir, opened for
// reading and writing and locked. Returns the descriptor; -1 on failure.
int CreateScratch(int dir, const std::string& last, std::string* name) {
    for (int attempt = 0; attempt < 100; attempt++) {
        *name = ScratchName(last);
        int fd = openat(dir, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
        if (fd < 0) {
            FailWithErrno();
            return -1;
        }
        TryLock(fd);  // a new file nobody else knows: locked unless the file system cannot
        return fd;
    }
    Fail(ERROR_FILE_EXISTS);
    return -1;
}

// Moves from to to in dir only if to does not exist.
int RenameNoReplace(int dir, const char* from, const char* to) {
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: a hard link is just as
    // exclusive.
    if (linkat(dir, from, dir, to, 0) != 0) return -1;
    unlinkat(dir, from, 0);
    return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The permissions a new file gets: 0666 less the umask.
mode_t DefaultMode() {
    InterruptsHeld held;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Best effort, after a rename that has happened: not a test seam.
bool SyncDirectory(int dir) {
    while (fsync(dir) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == EROFS || errno == EBADF) return true;
        return FailWithErrno();
    }
    return true;
}

}  // namespace

HANDLE CreateNewFileBelow(const char* base, const char* relative, uint32_t access) {
    std::string last;
    int dir = OpenParentBelow(base, relative, &last);
    if (dir < 0) return nullptr;
    FdGuard guard(dir);
    const bool reading = (access & GENERIC_READ) != 0;
    const bool writing = (access & GENERIC_WRITE) != 0;
    int flags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                (reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
    int fd;
    do {
        fd = openat(dir, last.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailWithErrno();
        return nullptr;
    }
    TryLock(fd);
    return NewHandle(fd, guard.Release(), last, writing);
}

HANDLE CreateScratchFileBelow(const char* base, const char* relative) {
    std::string last;
    int dir = OpenParentBelow(base, relative, &last);
    if (dir < 0) return nullptr;
    FdGuard guard(dir);
    InterruptsHeld held;
    std::string name;
    int fd = CreateScratch(dir, last, &name);
    if (fd < 0) return nullptr;
    return NewHandle(fd, guard.Release(), name, true);
}

bool CreateDirectoryBelow(const char* base, const char* relative) {
    std::string last;
    int dir = OpenParentBelow(base, relative, &last);
    if (dir < 0) return false;
    FdGuard guard(dir);
    if (mkdirat(dir, last.c_str(), 0777) != 0) return FailWithErrno();
    return true;
}

int EntryBelow(const char* base, const char* relative) {
    std::string last;
    int dir = OpenParentBelow(base, relative, &last);
    if (dir < 0) return -1;
    FdGuard guard(dir);
    struct stat st;
    if (fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    if (errno == ENOENT) return 0;
    FailWithErrno();
    return -1;
}

bool DeleteFileBelow(const char* base, const char* relative) {
    std::string last;
    int dir = OpenParentBelow(base, relative, &last);
    if (dir < 0) return false;
    FdGuard guard(dir);
    if (unlinkat(dir, last.c_str(), 0) != 0) return FailWithErrno();
    return true;
}

HANDLE ClaimTemporaryFile(const char* name, bool* fresh) {
    *fresh = false;
    std::string last;
    int dir = OpenParentOf(name, &last);
    if (dir < 0) return nullptr;
    FdGuard guard(dir);
    for (int attempt = 0; attempt < 100; attempt++) {
        {
            // The new file is locked before it takes the name, so no other
            // run can ever find it there unlocked and take it for a
            // leftover.
            InterruptsHeld held;
            std::string scratch;
            int fd = CreateScratch(dir, last, &scratch);
            if (fd < 0) return nullptr;
            if (RenameNoReplace(dir, scratch.c_str(), last.c_str()) == 0) {
                *fresh = true;
                // The lock: data goes through DuplicateFileHandle.
                return NewHandle(fd, guard.Release(), last, false);
            }
            int saved = errno;
            unlinkat(dir, scratch.c_str(), 0);
            CloseQuietly(fd);
            if (saved != EEXIST && saved != ENOTEMPTY) {
                errno = saved;
                FailWithErrno();
                return nullptr;
            }
        }
        // Something has the name. Only a regular file of ours may be taken
        // over, and only when no live run holds its lock.
        struct stat named;
        if (fstatat(dir, last.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            FailWithErrno();
            return nullptr;
        }
        if (!S_ISREG(named.st_mode) || named.st_uid != geteuid()) {
            Fail(ERROR_FILE_EXISTS);
            return nullptr;
        }
        int fd = openat(dir, last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            if (errno == ELOOP) {
                Fail(ERROR_FILE_EXISTS);
                return nullptr;
            }
            FailWithErrno();
            return nullptr;
        }
        FdGuard old(fd);
        int locked = TryLock(fd);
        if (locked != 0) {
            // Held by a live run, or on a file system that cannot tell:
            // either way it is not known to be a leftover.
            Fail(ERROR_SHARING_VIOLATION);
            return nullptr;
        }
        // Locked: but is it still the file under the name? Another run may
        // have removed the leftover and put its own file there meanwhile.
        struct stat held, now;
        if (fstat(fd, &held) != 0) {
            FailWithErrno();
            return nullptr;
        }
        if (fstatat(dir, last.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, now)) continue;
        if (!S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
            Fail(ERROR_FILE_EXISTS);
            return nullptr;
        }
        return NewHandle(old.Release(), guard.Release(), last, false);
    }
    Fail(ERROR_SHARING_VIOLATION);
    return nullptr;
}

HANDLE ReplaceWithNewFile(HANDLE file) {
    if (!file || file->fd < 0 || file->directory < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    InterruptsHeld held;
    std::string scratch;
    int fd = CreateScratch(file->directory, file->name, &scratch);
    if (fd < 0) return nullptr;
    if (InjectFailure(InjectedCall::rename) || renameat(file->directory, scratch.c_str(), file->directory, file->name.c_str()) != 0) {
        FailWithErrno();
        unlinkat(file->directory, scratch.c_str(), 0);
        CloseQuietly(fd);
        return nullptr;
    }
    int dir = dup(file->directory);
    if (dir < 0) {
        FailWithErrno();
        CloseQuietly(fd);
        return nullptr;
    }
    HANDLE replacement = NewHandle(fd, dir, file->name, false);
    if (replacement) CloseHandle(file);
    return replacement;
}

HANDLE DuplicateFileHandle(HANDLE file) {
    if (!file || file->fd < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    int fd = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        FailWithErrno();
        return nullptr;
    }
    return NewHandle(fd, -1, std::string(), true);
}

bool RenameFileByHandle(HANDLE file, const char* newName, uint32_t flags) {
    if (!file || file->fd < 0 || file->directory < 0) return Fail(ERROR_INVALID_HANDLE);
    if (flags & MOVEFILE_WRITE_THROUGH) {
        if (!FlushFileBuffers(file)) return false;
    }
    {
        InterruptsHeld held;
        if (InjectFailure(InjectedCall::rename)) return FailWithErrno();
        int r = (flags & MOVEFILE_REPLACE_EXISTING)
                    ? renameat(file->directory, file->name.c_str(), file->directory, newName)
                    : RenameNoReplace(file->directory, file->name.c_str(), newName);
        if (r != 0) {
            if (errno == EISDIR) return Fail(ERROR_ACCESS_DENIED);
            return FailWithErrno();
        }
        file->name = newName;
        platform_detail::ForgetOnInterrupt(file);
    }
    // The rename has happened; a failure to make the directory durable is
    // not a failed move.
    if (flags & MOVEFILE_WRITE_THROUGH) SyncDirectory(file->directory);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool DeleteFileByHandle(HANDLE file) {
    if (!file || file->fd < 0 || file->directory < 0) return Fail(ERROR_INVALID_HANDLE);
    InterruptsHeld held;
    struct stat open, named;
    if (fstat(file->fd, &open) != 0) return FailWithErrno();
    // Only ever the file this handle is open on.
    if (fstatat(file->directory, file->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno();
    if (!SameFile(open, named)) return Fail(ERROR_FILE_NOT_FOUND);
    if (unlinkat(file->directory, file->name.c_str(), 0) != 0) return FailWithErrno();
    platform_detail::ForgetOnInterrupt(file);
    return true;
}

bool SetFileAttributesByHandle(HANDLE file, uint32_t attributes) {
    if (!file || file->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    struct stat st;
    if (fstat(file->fd, &st) != 0) return FailWithErrno();
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (wanted != mode && fchmod(file->fd, wanted) != 0) return FailWithErrno();
    return true;
}

bool SetFileAccessLike(HANDLE file, const char* model) {
    if (!file || file->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    mode_t mode;
    struct stat st;
    if (model && stat(SystemName(model).c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else if (!model || errno == ENOENT)
        mode = DefaultMode();
    else
        return FailWithErrno();
    if (fchmod(file->fd, mode) != 0) return FailWithErrno();
    return true;
}
