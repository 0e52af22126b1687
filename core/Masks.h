#pragma once
// File masks with the wildcards '*' (any run of characters, also none) and
// '?' (one character or none). A dot is an ordinary character: *.* matches
// only names holding a dot, * matches every name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// True when text matches pattern; the letters a to z match either case.
bool WildcardMatch(const char* pattern, const char* text);

// True unless mask holds a backslash where it is no directory separator:
// any other byte may stand in a file name, but a backslash cannot be stored
// (it separates the directories of a stored name). An empty mask is valid.
bool IsValidMask(const char* mask);

// Masks selecting names, and relative paths that must never be yielded by a
// directory walk (such as the archive itself). The strings are not owned and
// must outlive the list.
class TTMaskList {
public:
    TTMaskList() = default;
    TTMaskList(const TTMaskList&) = delete;
    TTMaskList& operator=(const TTMaskList&) = delete;
    ~TTMaskList();

    // Both put text at the front of their list.
    void AddMask(const char* text);
    void AddExclusion(const char* text);

    // True when some mask matches name (a bare file name, never a path);
    // false when there are no masks. A mask that matches is remembered.
    bool Matches(const char* name) const;
    // The same for a stored name: a mask holding a separator matches the
    // whole stored path ('/' and '\' alike, without regard to case), any
    // other mask the part after the last separator.
    bool MatchesStored(const char* storedName) const;
    // The masks that matched nothing so far, in the order they were added,
    // then the roots that yielded no file.
    std::vector<const char*> UnmatchedMasks() const;

    // A name given with a directory part, or a directory: its own walk, of
    // the directory base, matching file names against one mask (every file
    // of a directory given alone), the files stored under prefix.
    struct Root {
        const char* argument;  // as given, for messages; not owned
        std::string base;      // the directory walked
        std::string prefix;    // "" or a stored path ending in '\'
        std::unique_ptr<TTMaskList> names;  // the one mask
        bool recurse = false;
        bool hit = false;      // the walk found a file
    };
    // nameMask is not owned and must outlive the list, like a mask.
    void AddRoot(const char* argument, const std::string& base, const std::string& prefix, const char* nameMask,
                 bool recurse);
    const std::vector<std::unique_ptr<Root>>& Roots() const { return roots; }
    // False when path equals an exclusion byte for byte.
    bool NotExcluded(const char* path) const;
    bool HasMasks() const { return masks != nullptr; }

private:
    struct Node {
        const char* text;
        Node* next;
        mutable bool hit = false;
        // A mask holding a separator matches stored paths by its stored
        // form, taken once when it is added.
        bool pathMask = false;
        std::string stored;
    };
    static void FreeList(Node* node);
    Node* masks = nullptr;
    Node* exclusions = nullptr;
    std::vector<std::unique_ptr<Root>> roots;
};
