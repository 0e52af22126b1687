// File handles over POSIX descriptors. Every open takes an exclusive,
// non-blocking flock so that the same file cannot be open twice at once,
// as files opened without sharing behave on Windows.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

using platform_detail::Fail;
using platform_detail::FailWithErrno;
using platform_detail::SystemName;

using platform_detail::InjectedCall;
using platform_detail::InjectFailure;

namespace {

// Windows refuses to open a directory as a file with "access denied"; POSIX
// says EISDIR, which has no entry of its own in the error table.
bool FailOpen() {
    // This arises when a directory is opened for writing; opened for reading, it succeeds and
    // CreateFileA refuses it by its type.
    if (errno == EISDIR) return Fail(ERROR_ACCESS_DENIED);
    return FailWithErrno();
}

// True only when another open holds the lock. A flock belongs to the open file description, so a
// second open within this same process conflicts too, and closing the descriptor releases the
// lock.
bool LockFailed(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return true;
        }
        // File systems without flock support: go on unlocked rather than
        // refuse every file on them.
        return false;
    }
    return false;
}

// Keeps errno across the close, so a caller can clean up first and still report the original
// failure.
void CloseQuietly(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

// Opens, checks the type, locks, truncates and only then allocates the handle. Each failure after
// the open closes the descriptor, and failure is reported as nullptr with the last error set.
HANDLE CreateFileA(const char* name, uint32_t access, uint32_t creation) {
    std::string path = SystemName(name);
    if (path.empty()) {
        Fail(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // O_CLOEXEC also matters for the lock: a descriptor inherited by a started program would keep
    // it held after this process closes its own.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool reading = (access & GENERIC_READ) != 0;
    bool writing = (access & GENERIC_WRITE) != 0;
    // Access with neither right opens for reading.
    if (reading && writing)
        flags |= O_RDWR;
    else if (writing)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    bool truncate = false;
    switch (creation) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT;
        // O_TRUNC in the open call would empty a file that another handle has locked, before the
        // lock could refuse it.
        truncate = true;  // only after the lock is held
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    default:
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    // O_NONBLOCK keeps the open of a pipe from waiting for a writer; such
    // files are refused just below anyway.
    int fd;
    do {
        fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailOpen();
        return nullptr;
    }
    struct stat st;
    // Asks the descriptor, not the name, so the answer is about the file actually opened even if
    // the name has since changed.
    if (fstat(fd, &st) != 0) {
        FailWithErrno();
        CloseQuietly(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        CloseQuietly(fd);
        Fail(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int fl = fcntl(fd, F_GETFL);
    // Reads and writes on the handle are to block as usual; the flag served the open alone.
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (LockFailed(fd)) {
        CloseQuietly(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        // Recorded before the close, while errno is that of ftruncate.
        FailWithErrno();
        CloseQuietly(fd);
        return nullptr;
    }
    auto* file = new (std::nothrow) PlatformFile;
    if (!file) {
        CloseQuietly(fd);
        Fail(8);  // not enough memory
        return nullptr;
    }
    file->fd = fd;
    file->writable = writing;
    SetLastError(ERROR_SUCCESS);
    return file;
}

// Reads until size bytes have arrived or the file ends, so a short count with a true result means
// end of file. With 6 bytes left and size 10, the first read gives 6, the second 0, and the call
// succeeds with *read = 6.
bool ReadFile(HANDLE file, void* buffer, uint32_t size, uint32_t* read) {
    if (read) *read = 0;
    if (!file || file->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::read(file->fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes that arrived before the error are still counted, and the file position has
            // moved past them.
            if (read) *read = done;
            return FailWithErrno();
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (read) *read = done;
    return true;
}

bool WriteFile(HANDLE file, const void* buffer, uint32_t size, uint32_t* written) {
    if (written) *written = 0;
    if (!file || file->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    // Comes before the first byte is written, so an injected failure leaves the file unchanged and
    // *written at 0.
    if (InjectFailure(InjectedCall::write)) return FailWithErrno();
    while (done < size) {
        ssize_t n = ::write(file->fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written) *written = done;
            return FailWithErrno();
        }
        if (n == 0) break;  // reported as success; the caller sees the short count
        done += static_cast<uint32_t>(n);
    }
    if (written) *written = done;
    return true;
}

// Moves the position and hands it back only on success; newPosition may be null. A position beyond
// the end is accepted and does not itself lengthen the file.
bool SetFilePointer(HANDLE file, int64_t distance, uint32_t method, uint64_t* newPosition) {
    if (!file || file->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
    off_t r = lseek(file->fd, static_cast<off_t>(distance), whence);
    if (r < 0) {
        if (errno == EINVAL) return Fail(131);  // negative seek
        return FailWithErrno();
    }
    if (newPosition) *newPosition = static_cast<uint64_t>(r);
    return true;
}

// Makes the current position the file's length: bytes after it are cut off, and a file shorter
// than it grows with zeros. The position itself stays where it was.
bool SetEndOfFile(HANDLE file) {
    if (!file || file->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    off_t pos = lseek(file->fd, 0, SEEK_CUR);
    if (pos < 0) return FailWithErrno();
    while (ftruncate(file->fd, pos) != 0) {
        if (errno != EINTR) return FailWithErrno();
    }
    return true;
}

bool FlushFileBuffers(HANDLE file) {
    if (!file || file->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (InjectFailure(InjectedCall::fsync)) return FailWithErrno();
    while (fsync(file->fd) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == EROFS) return true;  // nothing to flush on this kind of file
        return FailWithErrno();
    }
    return true;
}

// A close that fails returns before the delete, leaving the object with fd -1; a further
// CloseHandle then skips the descriptor and frees it.
bool CloseHandle(HANDLE file) {
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    // Done first, while the descriptor is open and the object still exists.
    platform_detail::ForgetOnInterrupt(file);
    if (file->fd >= 0) {
        int fd = file->fd;
        file->fd = -1;
        // On Linux the descriptor is released even when close reports an
        // error, so it is never closed a second time.
        int r = close(fd);
        // The real close has already happened; only its result is replaced, with errno set by
        // InjectFailure.
        if (file->writable && InjectFailure(InjectedCall::close)) r = -1;
        if (r != 0 && errno != EINTR) return FailWithErrno();
    }
    if (file->directory >= 0) CloseQuietly(file->directory);
    delete file;
    return true;
}

bool SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    (void)creation;  // POSIX has no settable birth time
    if (!file || file->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    struct timespec ts[2];
    // The order futimens expects: access time first, then modification time.
    const FILETIME* times[2] = {lastAccess, lastWrite};
    bool any = false;
    for (int i = 0; i < 2; i++) {
        // A null or all-zero time means leave that one as it is, which UTIME_OMIT tells futimens.
        if (!times[i] || (times[i]->dwLowDateTime == 0 && times[i]->dwHighDateTime == 0)) {
            ts[i].tv_sec = 0;
            ts[i].tv_nsec = UTIME_OMIT;
            continue;
        }
        int64_t sec;
        uint32_t nsec;
        FileTimeToUnix(*times[i], &sec, &nsec);
        ts[i].tv_sec = static_cast<time_t>(sec);
        ts[i].tv_nsec = static_cast<long>(nsec);
        any = true;
    }
    // With both times omitted there is nothing to set, and the call succeeds without touching the
    // file.
    if (any && futimens(file->fd, ts) != 0) return FailWithErrno();
    return true;
}

// ---- Names --------------------------------------------------------------

namespace platform_detail {
uint32_t AttributesOf(const struct stat& st, const char* baseName);
}

uint32_t GetFileAttributesA(const char* name) {
    std::string path = SystemName(name);
    struct stat st;
    if (path.empty()) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Follows symbolic links, so the attributes are those of the target, while the base name
    // passed on is the link's own.
    if (stat(path.c_str(), &st) != 0) {
        FailWithErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    // For "a\b.txt" the path is "a/b.txt", the slash is at 1 and the base name is "b.txt"; without
    // a slash it is the whole path.
    size_t slash = path.find_last_of('/');
    const char* base = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    return platform_detail::AttributesOf(st, base);
}

// Only the read-only attribute has an effect. Setting it removes every write bit, clearing it
// gives back the owner's alone: 0664 becomes 0444, then 0644.
bool SetFileAttributesA(const char* name, uint32_t attributes) {
    std::string path = SystemName(name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FailWithErrno();
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    // chmod is skipped when nothing changes, so a caller who does not own the file can still ask
    // for the state it already has.
    if (wanted != mode && chmod(path.c_str(), wanted) != 0) return FailWithErrno();
    return true;
}

bool DeleteFileA(const char* name) {
    std::string path = SystemName(name);
    if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    if (unlink(path.c_str()) != 0) {
        if (errno == EISDIR) return Fail(ERROR_ACCESS_DENIED);
        return FailWithErrno();
    }
    return true;
}

namespace {
// Reads errno, so it must directly follow the rename whose result it is given.
bool RenameResult(int r) {
    if (r == 0) return true;
    if (errno == EISDIR) return Fail(ERROR_ACCESS_DENIED);
    if (errno == EXDEV) return Fail(17);  // not the same device
    return FailWithErrno();
}
}  // namespace

// Never replaces an existing target. RENAME_NOREPLACE lets the kernel test for the target and
// rename in one step.
bool MoveFileA(const char* from, const char* to) {
    std::string src = SystemName(from), dst = SystemName(to);
    if (InjectFailure(InjectedCall::rename)) return FailWithErrno();
    int r = renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    // EINVAL also comes from moving a directory into itself; the plain rename below then fails in
    // the same way.
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without RENAME_NOREPLACE.
        struct stat st;
        // lstat, so that a symbolic link pointing nowhere still counts as an existing target.
        if (lstat(dst.c_str(), &st) == 0) return Fail(ERROR_FILE_EXISTS);
        r = rename(src.c_str(), dst.c_str());
    }
    return RenameResult(r);
}

namespace {
// fsync of a file or directory by name; file systems that cannot sync a
// kind of file (EINVAL) count as done.
bool SyncPath(const std::string& path, bool directory) {
    int fd;
    do {
        // Read access is enough, since fsync writes out the file's data whichever descriptor wrote
        // it.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (directory ? O_DIRECTORY : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FailWithErrno();
    int r;
    if (InjectFailure(InjectedCall::fsync)) {
        CloseQuietly(fd);
        return FailWithErrno();
    }
    do {
        r = fsync(fd);
    } while (r != 0 && errno == EINTR);
    bool ok = r == 0 || errno == EINVAL || errno == EROFS;
    // Recorded before the descriptor is closed; on success the last error is left alone.
    if (!ok) FailWithErrno();
    CloseQuietly(fd);
    return ok;
}
}  // namespace

bool MoveFileExA(const char* from, const char* to, uint32_t flags) {
    std::string src = SystemName(from), dst = SystemName(to);
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // The contents must reach the disk before the rename, or a crash could leave the new name
        // on a file whose data was never stored. If this fails, nothing is moved.
        if (!SyncPath(src, false)) return false;
    }
    bool ok;
    // MoveFileA makes its own InjectFailure call, so a move counts as one rename on either path.
    if (!(flags & MOVEFILE_REPLACE_EXISTING))
        ok = MoveFileA(from, to);
    else if (InjectFailure(InjectedCall::rename))
        ok = FailWithErrno();
    else if (flags & MOVEFILE_REPLACE_EXISTING)
        ok = RenameResult(rename(src.c_str(), dst.c_str()));
    else
        ok = MoveFileA(from, to);
    if (ok && (flags & MOVEFILE_WRITE_THROUGH)) {
        // Make the new name itself durable; the rename has happened, so a
        // failure here is not reported as a failed move.
        size_t slash = dst.find_last_of('/');
        // The directory holding the new name: "a/b" gives "a", "/b" gives "/", and a bare "b"
        // gives ".".
        SyncPath(slash == std::string::npos ? "." : slash == 0 ? "/" : dst.substr(0, slash), true);
        // Clears whatever a failed directory sync recorded, as the move is reported as done.
        SetLastError(ERROR_SUCCESS);
    }
    return ok;
}

// Creates one level only: a missing parent or an existing name is a failure. The process's umask
// reduces the 0777.
bool CreateDirectoryA(const char* name) {
    std::string path = SystemName(name);
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(path.c_str(), 0777) != 0) return FailWithErrno();
    return true;
}
