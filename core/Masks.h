#pragma once
// File masks with the wildcards '*' (any run of characters, also none) and
// '?' (one character or none). A dot is an ordinary character: *.* matches
// only names holding a dot, * matches every name.
#include <cstdint>

// True when text matches pattern; the letters a to z match either case.
bool WildcardMatch(const char* pattern, const char* text);

// True when every byte of mask is a letter A to Z, a digit, one of
// " !#$%&'()-<>@[]^_{}~", a byte from 0x80 up, '*', '?', or a dot (at most
// one). Masks are upper-cased before the check; an empty mask is valid.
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
    // false when there are no masks.
    bool Matches(const char* name) const;
    // False when path equals an exclusion byte for byte.
    bool NotExcluded(const char* path) const;
    bool HasMasks() const { return masks != nullptr; }

private:
    struct Node {
        const char* text;
        Node* next;
    };
    static void FreeList(Node* node);
    Node* masks = nullptr;
    Node* exclusions = nullptr;
};
