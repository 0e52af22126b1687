#pragma once
// Match finder of normal and maximize modes: a binary PATRICIA trie over the
// positions of the last coverage bytes of the input window.
//
// Every leaf is a window ring index; its key is the string of Lp bytes that
// starts there (Lp = keyLength, or what is left of the input near its end),
// read most significant bit first. Inner nodes branch on one key bit after
// skipping the bits that all strings below them share.
//
// Invariants:
//  - all strings below a node agree on the node's skipped bits, and the
//    branching bit selects the child;
//  - a node's recent flag names the child whose subtree holds the most
//    recently inserted string of its own subtree, and its far leaf is the
//    newest string below the other child;
//  - no two leaves carry equal keys: an equal newer key replaces the older
//    leaf in place;
//  - after RemoveOld at position p, no leaf is older than p - coverage + 1,
//    so every distance returned is below coverage.
//
// Insert makes two walks along the key's path: a probe that follows the
// branching bits to some leaf q, and a comparing walk that uses the first bit
// where the key and q differ (found by comparing 64-bit words). The second
// walk turns recent flags towards the new key and keeps, per key byte, the
// far leaf of the first node whose flag it had to turn: the newest string
// sharing exactly that many bytes, which LookupByLength hands out. Along the
// way it knows the newest string below every node it visits (from the
// newest string of the key's first two bytes, swapped with the far leaf
// where a flag turns), so no answer needs a walk of its own.
//
// Runs of equal bytes cost almost nothing: while the trie is empty the run
// is not inserted at all, a run at distance 0 just moves its leaf forward
// (runFlag), and removal skips positions whose keys a run replaced
// (removeRun).
//
// Nodes are 12 bytes from a preallocated pool with a free list; nothing is
// allocated per position.
#include <cstdint>
#include <cstring>

#include "lz/LzWorkspace.h"
#include "lz/InputWindow.h"

// Number of equal leading bytes of a and b, at most limit. Both must be
// readable for limit bytes; nothing beyond is read.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + (static_cast<uint32_t>(__builtin_ctzll(x ^ y)) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

class MatchTrie {
public:
    struct Match {
        uint32_t length;    // whole bytes shared; 0 or 1 means no usable match
        uint32_t distance;  // ring distance of the source, meaningful for length >= 2
    };

    // The trie reads its keys straight from the window's buffer (through the
    // mirror tail) and takes the window's current position at every call.
    // The pool, presence bits and leaf holders come from space, or are
    // allocated without one.
    MatchTrie(const InputWindow& window, uint32_t keyLength, LzWorkspace* space = nullptr);
    // Clears the presence bits it set, as a workspace expects.
    ~MatchTrie();
    MatchTrie(const MatchTrie&) = delete;
    MatchTrie& operator=(const MatchTrie&) = delete;

    // Inserts the window's current position. Returns the number of whole
    // bytes its key shares with the closest string in the trie and the
    // distance of the most recent string sharing at least that many.
    Match Insert();

    // After Insert: the distance of the most recent string that shares
    // exactly a bytes with the key, if no string sharing more is more recent.
    bool LookupByLength(uint32_t a, uint32_t& distance) const;

    // Drops the position coverage bytes behind the current one, once the
    // window's ring index has reached coverage. Called after every Insert.
    void RemoveOld();

    // Inspection for tests.
    bool IsEmpty() const { return freeHead == Root; }
    // Off: every Insert probes from the root (the results are the same).
    void SetGuessing(bool on) { guessing = on; }
    // Off: Remove finds the oldest leaf by walking from the root.
    void SetLinking(bool on) { linking = on; }
    // Off: walks start at the root. With it on, the recent flags and walk
    // records of nodes that branch in the key's first two bytes go stale,
    // so Insert's distance for a length below 2 and LookupByLength(1) are
    // unreliable (the parser uses neither).
    void SetShortcut(bool on) { shortcut = on; }
    // Off: the comparing walk takes its key bits from the key bytes.
    void SetSpreading(bool on) { spreading = on; }
    bool Holds(uint32_t ringIndex) const;
    uint32_t KeyLength() const { return keyLength; }

private:
    static constexpr uint32_t Root = 0;
    static constexpr uint16_t BranchMask = 0x7FF;
    static constexpr uint32_t RecentShift = 11;
    static constexpr uint16_t RecentBit = 1 << RecentShift;
    static constexpr uint16_t NodeFlag0 = 1 << 12;  // child 0 is a node; child 1: NodeFlag0 << 1

    // 12-byte pool node, as a low 64-bit word (bytes 0-7) and a high one
    // (bytes 4-11, of which the upper 40 bits are the node's own):
    //   low bits 0-13   header: the key bit the node branches on, counted
    //                   from the key's first bit (11 bits: a key has at most
    //                   2016), the recent flag and the two child flags;
    //   low bits 14-55  child 0 and child 1 in 21 bits each, a node index or
    //                   a window ring index;
    //   high bits 24-43 the parent (the node whose child it is; meaningless
    //                   for the root and free nodes);
    //   high bits 44-63 the far leaf: the newest leaf of the side the recent
    //                   flag does not name, as its input position modulo
    //                   2^20 (every leaf lies less than coverage behind the
    //                   current position, so that names it).
    // Ring indices stay below 2^21 and pool indices below 2^20 for every
    // dictionary size. The walk reads a node's header and both children with
    // one load.
    struct Node {
        uint8_t bytes[12];
    };
    static_assert(sizeof(Node) == 12);
    static constexpr uint32_t HeaderBits = 14;
    static constexpr uint64_t HeaderMask = (uint64_t{1} << HeaderBits) - 1;
    static constexpr uint32_t FieldBits = 21;
    static constexpr uint64_t FieldMask = (uint64_t{1} << FieldBits) - 1;
    static constexpr uint32_t PositionBits = 20;
    static constexpr uint32_t PositionMask = (1u << PositionBits) - 1;
    static constexpr uint32_t ParentShift = 24;
    static constexpr uint32_t FarShift = ParentShift + PositionBits;
    static uint64_t Low(const uint8_t* at) {
        uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    }
    static void SetLow(uint8_t* at, uint64_t w) { std::memcpy(at, &w, 8); }
    static uint64_t High(const uint8_t* at) {
        uint64_t w;
        std::memcpy(&w, at + 4, 8);
        return w;
    }
    static void SetHigh(uint8_t* at, uint64_t w) { std::memcpy(at + 4, &w, 8); }
    uint16_t Header(uint32_t n) const { return static_cast<uint16_t>(Low(pool[n].bytes) & HeaderMask); }
    void SetHeader(uint32_t n, uint32_t h) {
        uint8_t* at = pool[n].bytes;
        SetLow(at, (Low(at) & ~HeaderMask) | (h & HeaderMask));
    }
    static uint32_t Field(uint64_t w, uint32_t shift) { return static_cast<uint32_t>((w >> shift) & FieldMask); }
    static uint32_t ChildShift(uint32_t side) { return HeaderBits + FieldBits * side; }
    // Child side of the node whose low word is w, or at `at`. One word holds
    // both children; one is picked by a shift, so the load need not wait for
    // side: on a walk that takes it out of the chain of dependent loads,
    // where the side comes from the header and a key byte.
    static uint32_t ChildOf(uint64_t w, uint32_t side) { return Field(w, ChildShift(side)); }
    static uint32_t Select(const uint8_t* at, uint32_t side) { return ChildOf(Low(at), side); }
    uint32_t Child(uint32_t n, uint32_t side) const { return Select(pool[n].bytes, side); }
    void SetChild(uint32_t n, uint32_t side, uint32_t v) {
        uint8_t* at = pool[n].bytes;
        const uint32_t shift = ChildShift(side);
        SetLow(at, (Low(at) & ~(FieldMask << shift)) | (static_cast<uint64_t>(v) << shift));
    }
    static uint32_t ParentAt(const uint8_t* at) { return static_cast<uint32_t>(High(at) >> ParentShift) & PositionMask; }
    uint32_t Parent(uint32_t n) const { return ParentAt(pool[n].bytes); }
    void SetParent(uint32_t n, uint32_t parent) {
        uint8_t* at = pool[n].bytes;
        const uint64_t mask = uint64_t{PositionMask} << ParentShift;
        SetHigh(at, (High(at) & ~mask) | (static_cast<uint64_t>(parent) << ParentShift));
    }
    static uint32_t FarLeafAt(const uint8_t* at) { return static_cast<uint32_t>(High(at) >> FarShift); }
    static void SetFarLeafAt(uint8_t* at, uint32_t position) {
        const uint64_t mask = uint64_t{PositionMask} << FarShift;
        SetHigh(at, (High(at) & ~mask) | (static_cast<uint64_t>(position & PositionMask) << FarShift));
    }
    uint32_t FarLeaf(uint32_t n) const { return FarLeafAt(pool[n].bytes); }
    void SetFarLeaf(uint32_t n, uint32_t position) { SetFarLeafAt(pool[n].bytes, position); }
    // SetChild that also keeps the child's back pointer.
    void LinkLeaf(uint32_t n, uint32_t side, uint32_t leaf) {
        SetChild(n, side, leaf);
        SetHolder(leaf, n);
    }
    void LinkNode(uint32_t n, uint32_t side, uint32_t child) {
        SetChild(n, side, child);
        SetParent(child, n);
    }
    void Link(uint32_t n, uint32_t side, uint32_t v, bool isNode) {
        if (isNode)
            LinkNode(n, side, v);
        else
            LinkLeaf(n, side, v);
    }

    static uint32_t Bit(const uint8_t* key, uint32_t i) { return (key[i >> 3] >> (7 - (i & 7))) & 1u; }
    uint32_t DistanceTo(uint32_t p, uint32_t q) const { return p > q ? p - q - 1 : p + ringSize - q - 1; }
    // Distances to leaves named by input position modulo 2^20.
    static uint32_t DistanceBack(uint32_t position, uint32_t leaf) { return (position - leaf - 1) & PositionMask; }

    uint32_t TakeNode();
    void ReleaseNode(uint32_t n);
    uint32_t MostRecent(uint32_t node) const;
    static constexpr uint32_t NoLeaf = 0xFFFFFFFF;
    Match InsertIntoEmpty(uint32_t p, uint32_t K);
    void SpreadKey(const uint8_t* key, uint32_t bytes);
    uint32_t ProbeFrom(uint32_t node, const uint8_t* key) const;
    bool Present(uint32_t ringIndex) const { return (present[ringIndex >> 6] >> (ringIndex & 63)) & 1; }
    void Mark(uint32_t ringIndex) { present[ringIndex >> 6] |= uint64_t{1} << (ringIndex & 63); }
    void Unmark(uint32_t ringIndex) { present[ringIndex >> 6] &= ~(uint64_t{1} << (ringIndex & 63)); }
    void Remove(uint32_t r);
    // Where Remove finds leaf r: the node holding it and that node's parent.
    struct LeafPlace {
        uint32_t parent, parentSide, node, side;
    };
    LeafPlace FindByWalk(uint32_t r, bool& found) const;
    LeafPlace FindByLinks(uint32_t r) const;

    const InputWindow& window;
    const uint8_t* data;  // window buffer: ring plus mirror tail
    uint32_t ringSize;
    uint32_t coverage;
    uint32_t keyLength;
    uint32_t size;  // S
    uint32_t chained;  // nodes chained into the free list at construction
    LzBlock storage;
    Node* pool;
    uint32_t freeHead = Root;
    uint32_t runNode = Root;
    uint32_t runSide = 0;
    bool runFlag = false;
    bool removeRun = false;
    bool removing = false;

    // Which ring indices are leaves right now, and a guess for the next key's
    // reference leaf: the position after the string the last key matched.
    LzBlock presentStorage;
    uint64_t* present;
    uint32_t guess = NoGuess;

    // For every two-byte prefix that some string has: the top of their
    // subtree, the first node on the prefix's path that branches past the
    // two bytes (NodeEntry), or the only such string (LeafEntry); 0 for an
    // absent prefix. Kept while the links are exact and every key has two
    // bytes.
    static constexpr uint32_t TopBits = 16;
    static constexpr uint32_t TopCount = 1u << TopBits;
    static constexpr uint32_t LeafTag = 0x80000000u;
    static uint32_t NodeEntry(uint32_t n) { return n + 1; }
    static uint32_t LeafEntry(uint32_t leaf) { return (leaf + 1) | LeafTag; }
    uint32_t Prefix(uint32_t ringIndex) const { return (uint32_t{data[ringIndex]} << 8) | data[ringIndex + 1]; }
    TTHeapBuffer topStorage;
    uint32_t* top;
    // The newest string of every two-byte prefix that some string has (as
    // its input position): the newest leaf below the top of its subtree,
    // where the comparing walk starts following the newest leaves down. Kept
    // whatever topExact says. The entry of a prefix no string has is read
    // but never counts (the walk stays among the nodes of the first two
    // bytes), so the table needs no clearing.
    LzBlock prefixNewestStorage;
    uint32_t* prefixNewest;
    bool topExact = true;
    bool shortcut = true;
    bool guessing = true;
    static constexpr uint32_t NoGuess = 0xFFFFFFFF;

    // Back pointers, so that removing the oldest string needs no walk from
    // the root: the node whose child each leaf (ring index) is, and each
    // node's parent field. They and the presence marks are exact until the
    // key-exhausted case abandons leaves near the end of the input; from
    // then on Remove walks.
    // The holder of each ring index, in 3 bytes: loaded as 4 (the buffer has
    // one byte to spare at its end) and stored as 3.
    LzBlock leafParentStorage;
    uint8_t* leafParent;
    uint32_t Holder(uint32_t leaf) const {
        uint32_t v;
        std::memcpy(&v, leafParent + 3 * static_cast<size_t>(leaf), 4);
        return v & 0xFFFFFFu;
    }
    void SetHolder(uint32_t leaf, uint32_t n) {
        uint8_t* at = leafParent + 3 * static_cast<size_t>(leaf);
        at[0] = static_cast<uint8_t>(n);
        at[1] = static_cast<uint8_t>(n >> 8);
        at[2] = static_cast<uint8_t>(n >> 16);
    }
    bool linksExact = true;
    bool linking = true;  // off: Remove always walks (the results are the same)
    static constexpr uint32_t RemovalAhead = 16;  // positions

    // Walk records of the last Insert. Record j + 1 describes key byte j; it
    // is redirected when recordStamp[j + 1] equals serial, and recordLeaf
    // then holds the newest leaf on the far side of the first node whose
    // recent flag was turned in that byte: the newest string that shares
    // exactly j bytes with the key. The stamps spare clearing the records at
    // every Insert.
    static constexpr uint32_t MaxRecords = 254;
    uint32_t serial = 0;
    uint32_t recordCount = 0;
    uint32_t recordStamp[MaxRecords] = {};
    uint32_t recordLeaf[MaxRecords] = {};

    // The first spreadBytes bytes of the key being inserted, one byte per
    // bit, so that a step of the comparing walk finds its side with a
    // single load instead of a load, shift and mask on its chain.
    static constexpr uint32_t MaxKeyLength = 252;
    uint32_t spreadBytes = 0;
    bool spreading = true;
    uint8_t keyBitBytes[8 * MaxKeyLength];

    // Prefetching walks along the paths of the keys inserted next. The
    // comparing walk is a chain of dependent loads, one cache miss per node
    // on a long input; these walks turn it into independent ones. Every
    // Insert starts a lane on the key LaneCount positions ahead, from the
    // top of its two-byte prefix's subtree, and moves every lane one node
    // down its key's branching bits, prefetching the node it moves to: a
    // lane's loads were started an Insert earlier, and by the time its key
    // is inserted most of its path is in the cache. A lane reads the trie as
    // it is at the time, so a node that changes before the key's turn only
    // wastes a prefetch; every index it follows is checked against the pool
    // and the ring, so stale nodes lead nowhere outside them.
    static constexpr uint32_t LaneCount = 48;
    // The lanes start at this position of the input. Until the trie holds
    // that many positions its nodes stay in the processor's nearer caches,
    // and the lanes' own work only slows Insert down (by a quarter to a third
    // on items of 16 to 64 KB).
    static constexpr uint32_t LaneStart = 1u << 18;
    static constexpr uint32_t NoLane = 0xFFFFFFFF;
    uint32_t laneNode[LaneCount];  // the node a lane has prefetched, or NoLane
    uint32_t laneKey[LaneCount];   // the ring index of its key
    uint32_t laneNext = 0;         // the lane the next Insert starts
    void StepLanes(uint32_t p);
    void PrefetchNode(uint32_t n) const {
        // A node may straddle two cache lines.
        __builtin_prefetch(pool[n].bytes);
        __builtin_prefetch(pool[n].bytes + sizeof(Node) - 1);
    }
};
