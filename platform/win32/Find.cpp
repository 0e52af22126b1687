// Directory search over FindFirstFileA / FindNextFileA. The whole listing is
// read and sorted when the search starts, in the same order as on POSIX, so
// that the same tree gives the same archive on either system whatever order
// the file system keeps.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/Kernel32.h"

struct PlatformFind {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessByName(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    for (const char *p = a.cFileName, *q = b.cFileName;; p++, q++) {
        unsigned char x = static_cast<unsigned char>(Lower(*p)), y = static_cast<unsigned char>(Lower(*q));
        if (x != y) return x < y;
        if (!x) break;
    }
    return std::strcmp(a.cFileName, b.cFileName) < 0;  // equal but for case: bytes decide
}

void FillData(const win32::FindEntry& e, WIN32_FIND_DATAA* d) {
    *d = WIN32_FIND_DATAA();
    d->dwFileAttributes = e.attributes;
    d->ftCreationTime = U64ToFileTime(e.creationTime);
    d->ftLastAccessTime = U64ToFileTime(e.lastAccessTime);
    d->ftLastWriteTime = U64ToFileTime(e.lastWriteTime);
    if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        d->nFileSizeLow = static_cast<uint32_t>(e.size);
        d->nFileSizeHigh = static_cast<uint32_t>(e.size >> 32);
    }
    std::memcpy(d->cFileName, e.name, MAX_PATH);
}

bool HasWildcards(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

}  // namespace

FINDHANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
    if (!pattern || !*pattern) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    win32::FindEntry entry;
    win32::Handle h = win32::FindFirstFile(pattern, &entry);
    if (!h) return nullptr;
    // A listing leaves out directories that are reparse points (junctions,
    // directory links, mount points): the walk never follows one, so it
    // cannot loop or leave the tree. A single name is looked up as it is.
    const bool listing = HasWildcards(pattern);
    auto* search = new PlatformFind;
    do {
        if (listing && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && (entry.attributes & win32::kReparsePoint))
            continue;
        search->entries.emplace_back();
        FillData(entry, &search->entries.back());
    } while (win32::FindNextFile(h, &entry));
    const uint32_t endError = GetLastError();
    win32::FindClose(h);
    if (endError != ERROR_NO_MORE_FILES) {
        delete search;
        SetLastError(endError);
        return nullptr;
    }
    if (search->entries.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::sort(search->entries.begin(), search->entries.end(), LessByName);
    *data = search->entries[0];
    search->next = 1;
    SetLastError(ERROR_SUCCESS);
    return search;
}

bool FindNextFileA(FINDHANDLE search, WIN32_FIND_DATAA* data) {
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (search->next >= search->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    *data = search->entries[search->next++];
    return true;
}

bool FindClose(FINDHANDLE search) {
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    delete search;
    return true;
}
