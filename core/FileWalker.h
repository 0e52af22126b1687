#pragma once
// The directory walk that finds the files to add: depth first, in the order
// the directory search lists entries (sorted by name). It yields each
// matching file with two paths: the name it is stored under (backslashes
// between the components) and the path to read it from. Directories are
// never yielded.
//
// The walk has passes: first the mask list's own masks, matched against the
// file names of the current directory (and, when recursing, of every
// directory below it), stored relative to it; then each of the mask list's
// roots (a directory or a path with a directory part given on the command
// line), walked in its own directory and stored under its prefix.
#include <cstdint>
#include <string>
#include <vector>

#include "core/HeapBuffer.h"
#include "core/Masks.h"
#include "platform/Platform.h"

class TTFileWalker {
public:
    // Longest stored path supported, in bytes.
    static constexpr uint32_t kMaxPath = 359;

    // Subdirectories are entered when recurse is set (roots say for
    // themselves). Entries sharing a bit with excludeAttributes are skipped
    // (the directory bit is added when not recursing).
    TTFileWalker(const TTMaskList* masks, bool recurse, uint32_t excludeAttributes = 0);
    TTFileWalker(const TTFileWalker&) = delete;
    TTFileWalker& operator=(const TTFileWalker&) = delete;
    ~TTFileWalker();

    // 0 when the next file was found, 1 when the walk is over (and from then
    // on). A path longer than kMaxPath raises TTFileException ("badPath")
    // rather than being cut or left out silently.
    int Next();

    // Of the file just found:
    const char* GetPath();             // stored name, e.g. docs\old\a.txt
    std::string GetDiskPath();         // where to read it, e.g. ../docs\old\a.txt
    uint32_t GetAttributes() const;
    uint32_t GetSize() const;      // low 32 bits
    uint32_t GetSizeHigh() const;  // high 32 bits: nonzero for 4 GB and more
    // Times converted from UTC to local time (ToLocalTime).
    FILETIME GetCreationTime() const;
    FILETIME GetLastAccessTime() const;
    FILETIME GetLastWriteTime() const;

    // A directory the walk could not read: it and everything below it are
    // left out.
    struct Unreadable {
        std::string path;     // as it would be read
        int systemError = 0;  // errno, 0 when unknown
    };
    const std::vector<Unreadable>& UnreadableDirectories() const { return unreadable; }

private:
    struct Level {
        Level* parent;           // enclosing level, null at the start
        FINDHANDLE search;       // null while no search is open
        WIN32_FIND_DATAA entry;  // the level's current entry
    };
    struct Pass {
        std::string base;         // directory walked ("" for the current one), '\' separated, no trailing '\'
        std::string prefix;       // put in front of the stored names ("" or ending in '\')
        const TTMaskList* names;  // matched against file names
        bool recurse;
        TTMaskList::Root* root;   // marked when it yields a file; null for the first pass
    };
    bool MoveOn();  // the head level's search moves to its next entry
    void PopLevel();
    void StartPass();
    // Puts the relative path of the head's entry (or, right after a new
    // level was pushed, of the directory it lists) into path.
    void ComputePath();
    bool Excluded();

    Level* head = nullptr;
    const TTMaskList* masks;
    std::vector<Pass> passes;
    size_t pass = 0;
    bool descend = true;   // the next step opens a new directory level
    bool hasEntry = true;  // the head's search holds an entry to examine
    TTHeapBuffer pathBuffer;
    char* path;            // 360 bytes: the path below the pass's base
    std::string stored;    // the pass's prefix and path
    std::string workingDirectory;  // for comparing paths with the exclusions
    uint32_t excludeAttributes;
    uint32_t passExclude = 0;
    std::vector<Unreadable> unreadable;
};
