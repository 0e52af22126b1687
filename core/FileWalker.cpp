#include "core/FileWalker.h"

#include <cstring>
#include <string>

#include "core/Exceptions.h"
#include "core/FileFunctions.h"
#include "core/Names.h"

TTFileWalker::TTFileWalker(const TTMaskList* maskList, bool recurseDirs, uint32_t excluded)
    : masks(maskList),
      pathBuffer(kMaxPath + 1),
      path(reinterpret_cast<char*>(pathBuffer.Get())),
      workingDirectory(CurrentDirectory()),
      excludeAttributes(excluded) {
    // The masks of the current directory come first; a list that holds
    // only roots has no such pass.
    if (masks->HasMasks() || masks->Roots().empty()) passes.push_back({"", "", masks, recurseDirs, nullptr});
    for (const auto& root : masks->Roots())
        passes.push_back({root->base, root->prefix, root->names.get(), root->recurse, root.get()});
    path[0] = 0;
    StartPass();
}

TTFileWalker::~TTFileWalker() {
    while (head) PopLevel();
}

void TTFileWalker::StartPass() {
    while (head) PopLevel();
    head = new Level{nullptr, nullptr, WIN32_FIND_DATAA()};
    descend = true;
    if (pass < passes.size())
        passExclude = excludeAttributes | (passes[pass].recurse ? 0 : FILE_ATTRIBUTE_DIRECTORY);
}

bool TTFileWalker::MoveOn() { return head->search && FindNextFileA(head->search, &head->entry); }

void TTFileWalker::PopLevel() {
    Level* parent = head->parent;
    if (head->search) FindClose(head->search);
    delete head;
    head = parent;
}

bool TTFileWalker::Excluded() {
    // Names as the user wrote them and as the walk of the current directory
    // yields them; the full form catches every other way of writing a path.
    if (passes[pass].base.empty() && !masks->NotExcluded(path)) return true;
    return !masks->NotExcluded(ComparablePath(GetDiskPath(), workingDirectory).c_str());
}

int TTFileWalker::Next() {
    for (;;) {
        if (pass >= passes.size()) return 1;
        const Pass& p = passes[pass];
        if (descend) {
            // The directory being entered: the pass's base, then (below the
            // start) the path of the directory just pushed.
            std::string directory = p.base;
            if (head->parent) directory = directory.empty() ? std::string(path) : directory + '\\' + path;
            const std::string pattern = directory.empty() ? "*.*" : directory + "\\*.*";
            head->search = FindFirstFileA(pattern.c_str(), &head->entry);
            descend = false;
            hasEntry = head->search != nullptr;
            // Every readable directory lists at least "." and "..": no search
            // means it could not be read (a base that does not exist is the
            // caller's to report).
            const uint32_t error = GetLastError();
            if (!hasEntry && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                unreadable.push_back({directory.empty() ? "." : directory, GetLastErrno()});
        } else {
            hasEntry = MoveOn();
        }

        while (hasEntry) {
            const WIN32_FIND_DATAA& e = head->entry;
            if (e.dwFileAttributes & passExclude) {
                hasEntry = MoveOn();
                continue;
            }
            if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (std::strcmp(e.cFileName, ".") == 0 || std::strcmp(e.cFileName, "..") == 0) {
                    hasEntry = MoveOn();
                    continue;
                }
                ComputePath();
                head = new Level{head, nullptr, WIN32_FIND_DATAA()};
                descend = true;
                break;
            }
            if (p.names->Matches(e.cFileName)) {
                ComputePath();
                if (!Excluded()) {
                    if (p.root) p.root->hit = true;
                    return 0;
                }
            }
            hasEntry = MoveOn();
        }
        if (descend) continue;

        // The head level is exhausted: back to the parent's next entry, or,
        // at the start level, on to the next pass.
        if (!head->parent) {
            ++pass;
            StartPass();
            continue;
        }
        PopLevel();
    }
}

void TTFileWalker::ComputePath() {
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
    const std::string& prefix = passes[pass].prefix;
    if (total + prefix.size() > kMaxPath) {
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
    stored = prefix + path;
}

const char* TTFileWalker::GetPath() { return stored.c_str(); }

std::string TTFileWalker::GetDiskPath() {
    const std::string& base = passes[pass].base;
    return base.empty() ? std::string(path) : base + '\\' + path;
}

uint32_t TTFileWalker::GetAttributes() const { return head->entry.dwFileAttributes; }
uint32_t TTFileWalker::GetSize() const { return head->entry.nFileSizeLow; }
uint32_t TTFileWalker::GetSizeHigh() const { return head->entry.nFileSizeHigh; }
FILETIME TTFileWalker::GetCreationTime() const { return ToLocalTime(head->entry.ftCreationTime); }
FILETIME TTFileWalker::GetLastAccessTime() const { return ToLocalTime(head->entry.ftLastAccessTime); }
FILETIME TTFileWalker::GetLastWriteTime() const { return ToLocalTime(head->entry.ftLastWriteTime); }
