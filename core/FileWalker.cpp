#include "core/FileWalker.h"

#include <cstring>
#include <string>

#include "core/Exceptions.h"
#include "core/FileFunctions.h"

TTFileWalker::TTFileWalker(const TTMaskList* maskList, bool recurseDirs, uint32_t excluded)
    : head(nullptr),
      masks(maskList),
      pathBuffer(kMaxPath + 1),
      path(reinterpret_cast<char*>(pathBuffer.Get())),
      excludeAttributes(excluded | (recurseDirs ? 0 : FILE_ATTRIBUTE_DIRECTORY)),
      recurse(recurseDirs) {
    head = new Level{nullptr, nullptr, WIN32_FIND_DATAA()};
    path[0] = 0;
}

TTFileWalker::~TTFileWalker() {
    while (head) {
        Level* parent = head->parent;
        if (head->search) FindClose(head->search);
        delete head;
        head = parent;
    }
}

bool TTFileWalker::MoveOn() { return head->search && FindNextFileA(head->search, &head->entry); }

void TTFileWalker::PopLevel() {
    Level* parent = head->parent;
    if (head->search) FindClose(head->search);
    delete head;
    head = parent;
}

int TTFileWalker::Next() {
    if (!hasEntry) return 1;
    for (;;) {
        if (descend) {
            // path names the directory being entered (nothing at the start).
            std::string pattern;
            if (head->parent) {
                pattern = path;
                pattern += '\\';
            }
            pattern += "*.*";
            head->search = FindFirstFileA(pattern.c_str(), &head->entry);
            descend = false;
            hasEntry = head->search != nullptr;
        } else {
            hasEntry = MoveOn();
        }

        while (hasEntry) {
            const WIN32_FIND_DATAA& e = head->entry;
            if (e.dwFileAttributes & excludeAttributes) {
                hasEntry = MoveOn();
                continue;
            }
            if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (std::strcmp(e.cFileName, ".") == 0 || std::strcmp(e.cFileName, "..") == 0) {
                    hasEntry = MoveOn();
                    continue;
                }
                GetPath();
                head = new Level{head, nullptr, WIN32_FIND_DATAA()};
                descend = true;
                break;
            }
            if (masks->Matches(e.cFileName)) {
                GetPath();
                if (masks->NotExcluded(path)) return 0;
            }
            hasEntry = MoveOn();
        }
        if (descend) continue;

        // The head level is exhausted.
        if (!head->parent) return 1;
        PopLevel();
    }
}

const char* TTFileWalker::GetPath() {
    // Components from the starting level down to the head. The head level of
    // a directory just pushed has no entry yet and is left out.
    const Level* chain[kMaxPath];
    uint32_t depth = 0;
    uint32_t total = 0;
    for (const Level* l = head; l; l = l->parent) {
        if (l == head && descend) continue;
        if (depth == kMaxPath) break;
        chain[depth++] = l;
        total += static_cast<uint32_t>(std::strlen(l->entry.cFileName)) + (depth > 1 ? 1 : 0);
    }
    if (total > kMaxPath) {
        // Too long for the archive's names: a clear error, not a cut name.
        throw TTFileException(3);
    }
    char* out = path;
    for (uint32_t i = depth; i-- > 0;) {
        size_t n = std::strlen(chain[i]->entry.cFileName);
        std::memcpy(out, chain[i]->entry.cFileName, n);
        out += n;
        if (i) *out++ = '\\';
    }
    *out = 0;
    return path;
}

uint32_t TTFileWalker::GetAttributes() const { return head->entry.dwFileAttributes; }
uint32_t TTFileWalker::GetSize() const { return head->entry.nFileSizeLow; }
uint32_t TTFileWalker::GetSizeHigh() const { return head->entry.nFileSizeHigh; }
FILETIME TTFileWalker::GetCreationTime() const { return ToLocalTime(head->entry.ftCreationTime); }
FILETIME TTFileWalker::GetLastAccessTime() const { return ToLocalTime(head->entry.ftLastAccessTime); }
FILETIME TTFileWalker::GetLastWriteTime() const { return ToLocalTime(head->entry.ftLastWriteTime); }
