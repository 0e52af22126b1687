// Directory search. The whole listing of a directory is read, filtered and
// sorted when the search starts, so the order is stable whatever order the
// file system keeps, and archives of the same tree come out the same.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

using platform_detail::Fail;
using platform_detail::FailWithErrno;
using platform_detail::SystemName;

struct PlatformFind {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

namespace {

struct EntryInfo {
    struct stat st;
    bool hasBirth = false;
    int64_t birthSec = 0;
    uint32_t birthNsec = 0;
};

// Status of name in directory dirfd (AT_FDCWD for a path), following
// symbolic links when follow is set; the birth time comes from statx when
// the system and the file system provide it.
bool StatEntry(int dirfd, const char* name, bool follow, EntryInfo* info) {
    int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
#ifdef STATX_BTIME
    struct statx sx;
    if (statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        std::memset(&info->st, 0, sizeof(info->st));
        info->st.st_mode = sx.stx_mode;
        info->st.st_size = static_cast<off_t>(sx.stx_size);
        info->st.st_atim.tv_sec = sx.stx_atime.tv_sec;
        info->st.st_atim.tv_nsec = sx.stx_atime.tv_nsec;
        info->st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
        info->st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
        info->hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
        info->birthSec = sx.stx_btime.tv_sec;
        info->birthNsec = sx.stx_btime.tv_nsec;
        return true;
    }
    if (errno != ENOSYS) return false;
#endif
    info->hasBirth = false;
    return fstatat(dirfd, name, &info->st, flags) == 0;
}

// Case-insensitive for ASCII letters; '*' any run, '?' one character or
// none, as the program's own masks.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool NameMatches(const char* pattern, const char* name) {
    size_t m = std::strlen(pattern);
    std::vector<char> cur(m + 1, 0), nxt(m + 1, 0);
    auto close = [&](std::vector<char>& s) {
        for (size_t i = 0; i < m; i++)
            if (s[i] && (pattern[i] == '*' || pattern[i] == '?')) s[i + 1] = 1;
    };
    cur[0] = 1;
    close(cur);
    for (const char* t = name; *t; t++) {
        std::fill(nxt.begin(), nxt.end(), 0);
        bool any = false;
        for (size_t i = 0; i < m; i++) {
            if (!cur[i]) continue;
            char p = pattern[i];
            if (p == '*') nxt[i] = 1, any = true;
            else if (p == '?' || Lower(p) == Lower(*t)) nxt[i + 1] = 1, any = true;
        }
        if (!any) return false;
        close(nxt);
        cur.swap(nxt);
    }
    return cur[m] != 0;
}

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool ListsEverything(const std::string& s) { return s == "*" || s == "*.*"; }

}  // namespace

namespace platform_detail {

uint32_t AttributesOf(const struct stat& st, const char* baseName) {
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISREG(st.st_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    if (baseName[0] == '.' && std::strcmp(baseName, ".") != 0 && std::strcmp(baseName, "..") != 0)
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

}  // namespace platform_detail

namespace {

void FillData(const EntryInfo& info, const char* name, WIN32_FIND_DATAA* d) {
    *d = WIN32_FIND_DATAA();
    d->dwFileAttributes = platform_detail::AttributesOf(info.st, name);
    d->ftLastWriteTime = FileTimeFromUnix(info.st.st_mtim.tv_sec, static_cast<uint32_t>(info.st.st_mtim.tv_nsec));
    d->ftLastAccessTime = FileTimeFromUnix(info.st.st_atim.tv_sec, static_cast<uint32_t>(info.st.st_atim.tv_nsec));
    if (info.hasBirth) d->ftCreationTime = FileTimeFromUnix(info.birthSec, info.birthNsec);
    if (S_ISREG(info.st.st_mode)) {
        uint64_t size = static_cast<uint64_t>(info.st.st_size);
        d->nFileSizeLow = static_cast<uint32_t>(size);
        d->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    }
    std::strncpy(d->cFileName, name, MAX_PATH - 1);
}

bool LessByName(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    for (const char *p = a.cFileName, *q = b.cFileName;; p++, q++) {
        unsigned char x = static_cast<unsigned char>(Lower(*p)), y = static_cast<unsigned char>(Lower(*q));
        if (x != y) return x < y;
        if (!x) break;
    }
    return std::strcmp(a.cFileName, b.cFileName) < 0;  // equal but for case: bytes decide
}

struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) closedir(dir);
    }
};

}  // namespace

FINDHANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
    std::string path = SystemName(pattern);
    size_t slash = path.find_last_of('/');
    std::string dirName = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (namePattern.empty()) {
        Fail(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }

    auto* search = new PlatformFind;
    if (!HasWildcards(namePattern)) {
        // One name: look it up directly.
        EntryInfo info;
        if (!StatEntry(AT_FDCWD, path.c_str(), true, &info)) {
            FailWithErrno();
            delete search;
            return nullptr;
        }
        if (!S_ISREG(info.st.st_mode) && !S_ISDIR(info.st.st_mode)) {
            Fail(ERROR_FILE_NOT_FOUND);
            delete search;
            return nullptr;
        }
        if (namePattern.size() < MAX_PATH) {
            search->entries.emplace_back();
            FillData(info, namePattern.c_str(), &search->entries.back());
        }
    } else {
        DirCloser dir{platform_detail::InjectFailure(platform_detail::InjectedCall::opendir) ? nullptr
                                                                                           : opendir(dirName.c_str())};
        if (!dir.dir) {
            if (errno == ENOENT)
                Fail(ERROR_PATH_NOT_FOUND);
            else
                FailWithErrno();
            delete search;
            return nullptr;
        }
        int dirfd = ::dirfd(dir.dir);
        bool all = ListsEverything(namePattern);
        while (dirent* e = readdir(dir.dir)) {
            const char* name = e->d_name;
            // A name holding a backslash could not be named again through
            // this layer (backslashes are separators), so it is not listed.
            if (std::strlen(name) >= MAX_PATH || std::strchr(name, '\\')) continue;
            if (!all && !NameMatches(namePattern.c_str(), name)) continue;
            EntryInfo info;
            if (!StatEntry(dirfd, name, false, &info)) continue;
            if (S_ISLNK(info.st.st_mode)) {
                // A link to a file counts as that file; links to directories
                // are not followed (no loops) and dangling links are nothing.
                if (!StatEntry(dirfd, name, true, &info) || !S_ISREG(info.st.st_mode)) continue;
            } else if (!S_ISREG(info.st.st_mode) && !S_ISDIR(info.st.st_mode)) {
                continue;  // pipes, devices, sockets cannot be archived
            }
            search->entries.emplace_back();
            FillData(info, name, &search->entries.back());
        }
        std::sort(search->entries.begin(), search->entries.end(), LessByName);
    }
    if (search->entries.empty()) {
        delete search;
        Fail(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    *data = search->entries[0];
    search->next = 1;
    SetLastError(ERROR_SUCCESS);
    return search;
}

bool FindNextFileA(FINDHANDLE search, WIN32_FIND_DATAA* data) {
    if (!search) return Fail(ERROR_INVALID_HANDLE);
    if (search->next >= search->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = search->entries[search->next++];
    return true;
}

bool FindClose(FINDHANDLE search) {
    if (!search) return Fail(ERROR_INVALID_HANDLE);
    delete search;
    return true;
}
