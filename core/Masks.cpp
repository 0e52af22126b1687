// Wildcard matching as a set-of-positions simulation: position i means
// "pattern[0..i) has matched the text read so far". '*' and '?' may match
// nothing, so a live position on either also makes the next one live; on a
// text character '*' stays, '?' and an equal letter advance. This accepts
// exactly what the backtracking definition (try the empty match first, then
// consume one character) accepts, in time proportional to pattern times
// text length, so no mask can make matching blow up.
#include "core/Masks.h"

#include "core/Names.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

void SpreadEmpty(const unsigned char* pattern, size_t m, unsigned char* live) {
    for (size_t i = 0; i < m; i++)
        if (live[i] && (pattern[i] == '*' || pattern[i] == '?')) live[i + 1] = 1;
}

bool Match(const unsigned char* pattern, size_t m, const unsigned char* text, unsigned char* cur, unsigned char* nxt) {
    std::memset(cur, 0, m + 1);
    cur[0] = 1;
    SpreadEmpty(pattern, m, cur);
    for (; *text; text++) {
        std::memset(nxt, 0, m + 1);
        bool any = false;
        unsigned char t = Upper(*text);
        for (size_t i = 0; i < m; i++) {
            if (!cur[i]) continue;
            unsigned char p = pattern[i];
            if (p == '*') {
                nxt[i] = 1;
                any = true;
            } else if (p == '?' || Upper(p) == t) {
                nxt[i + 1] = 1;
                any = true;
            }
        }
        if (!any) return false;
        SpreadEmpty(pattern, m, nxt);
        unsigned char* swap = cur;
        cur = nxt;
        nxt = swap;
    }
    return cur[m] != 0;
}

}  // namespace

bool WildcardMatch(const char* pattern, const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(pattern);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    size_t m = std::strlen(pattern);
    if (m < 256) {
        unsigned char cur[256], nxt[256];
        return Match(p, m, t, cur, nxt);
    }
    std::vector<unsigned char> cur(m + 1), nxt(m + 1);
    return Match(p, m, t, cur.data(), nxt.data());
}

bool IsValidMask(const char* mask) {
    // Where a backslash separates directories it is no part of a name.
    return std::strchr(kPathSeparators, '\\') != nullptr || std::strchr(mask, '\\') == nullptr;
}

TTMaskList::~TTMaskList() {
    FreeList(masks);
    FreeList(exclusions);
}

void TTMaskList::FreeList(Node* node) {
    while (node) {
        Node* next = node->next;
        delete node;
        node = next;
    }
}

void TTMaskList::AddMask(const char* text) {
    Node* node = new Node{text, masks, false, false, {}};
    if (std::strpbrk(text, "/\\") != nullptr) {
        node->pathMask = true;
        node->stored = StoredForm(text);
    }
    masks = node;
}

void TTMaskList::AddExclusion(const char* text) { exclusions = new Node{text, exclusions, false, false, {}}; }

bool TTMaskList::Matches(const char* name) const {
    bool any = false;
    for (const Node* n = masks; n; n = n->next) {
        if (WildcardMatch(n->text, name)) {
            n->hit = true;
            any = true;
        }
    }
    return any;
}

void TTMaskList::AddRoot(const char* argument, const std::string& base, const std::string& prefix,
                         const char* nameMask, bool recurse) {
    auto root = std::make_unique<Root>();
    root->argument = argument;
    root->base = base;
    root->prefix = prefix;
    root->names = std::make_unique<TTMaskList>();
    root->names->AddMask(nameMask);
    root->recurse = recurse;
    roots.push_back(std::move(root));
}

bool TTMaskList::MatchesStored(const char* storedName) const {
    const char* part = FlatName(storedName);
    std::string stored;
    bool any = false;
    for (const Node* n = masks; n; n = n->next) {
        bool match;
        if (n->pathMask) {
            if (stored.empty()) stored = StoredForm(storedName);
            match = WildcardMatch(n->stored.c_str(), stored.c_str());
        } else {
            match = WildcardMatch(n->text, part);
        }
        if (match) {
            n->hit = true;
            any = true;
        }
    }
    return any;
}

std::vector<const char*> TTMaskList::UnmatchedMasks() const {
    std::vector<const char*> unmatched;
    for (const Node* n = masks; n; n = n->next)
        if (!n->hit) unmatched.push_back(n->text);
    std::reverse(unmatched.begin(), unmatched.end());
    for (const auto& root : roots)
        if (!root->hit) unmatched.push_back(root->argument);
    return unmatched;
}

bool TTMaskList::NotExcluded(const char* path) const {
    for (const Node* n = exclusions; n; n = n->next)
        if (std::strcmp(n->text, path) == 0) return false;
    return true;
}
