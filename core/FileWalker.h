#pragma once
// The directory walk that finds the files to add: depth first, in the order
// the directory search lists entries (sorted by name), yielding the paths
// of matching files relative to the directory the walk started in, with
// backslashes between the components. Directories are never yielded.
#include <cstdint>

#include "core/HeapBuffer.h"
#include "core/Masks.h"
#include "platform/Platform.h"

class TTFileWalker {
public:
    // Longest relative path supported, in bytes.
    static constexpr uint32_t kMaxPath = 359;

    // Subdirectories are entered when recurse is set. Entries sharing a bit
    // with excludeAttributes are skipped (the directory bit is added when not
    // recursing).
    TTFileWalker(const TTMaskList* masks, bool recurse, uint32_t excludeAttributes = 0);
    TTFileWalker(const TTFileWalker&) = delete;
    TTFileWalker& operator=(const TTFileWalker&) = delete;
    ~TTFileWalker();

    // 0 when the next file was found, 1 when the walk is over (and from then
    // on). A path longer than kMaxPath raises TTFileException ("badPath")
    // rather than being cut or left out silently.
    int Next();

    // Of the file just found:
    const char* GetPath();  // relative path, e.g. docs\old\a.txt
    uint32_t GetAttributes() const;
    uint32_t GetSize() const;      // low 32 bits
    uint32_t GetSizeHigh() const;  // high 32 bits: nonzero for 4 GB and more
    // Times converted from UTC to local time (ToLocalTime).
    FILETIME GetCreationTime() const;
    FILETIME GetLastAccessTime() const;
    FILETIME GetLastWriteTime() const;

private:
    struct Level {
        Level* parent;           // enclosing level, null at the start
        FINDHANDLE search;       // null while no search is open
        WIN32_FIND_DATAA entry;  // the level's current entry
    };
    bool MoveOn();  // the head level's search moves to its next entry
    void PopLevel();

    Level* head;
    const TTMaskList* masks;
    bool descend = true;   // the next step opens a new directory level
    bool hasEntry = true;  // the head's search holds an entry to examine
    TTHeapBuffer pathBuffer;
    char* path;            // 360 bytes
    uint32_t excludeAttributes;
    bool recurse;
};
