#include "lz/MatchTrie.h"

#include "core/Exceptions.h"

#include "platform/Platform.h"

namespace {

// Index of the first bit (most significant bit first) in which the first
// bytes bytes of a and b differ, or 8 * bytes if they are equal.
uint32_t FirstDifferentBit(const uint8_t* a, const uint8_t* b, uint32_t bytes) {
    uint32_t n = 0;
    while (n + 8 <= bytes) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return 8 * n + static_cast<uint32_t>(__builtin_clzll(__builtin_bswap64(x ^ y)));
        n += 8;
    }
    for (; n < bytes; ++n) {
        const uint32_t x = static_cast<uint32_t>(a[n] ^ b[n]);
        if (x) return 8 * n + static_cast<uint32_t>(__builtin_clz(x)) - 24;
    }
    return 8 * bytes;
}

// Spread[b][j] is bit j of byte b, most significant bit first.
struct SpreadTable {
    uint8_t bits[256][8];
};
constexpr SpreadTable MakeSpread() {
    SpreadTable t{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t j = 0; j < 8; ++j) t.bits[b][j] = static_cast<uint8_t>((b >> (7 - j)) & 1);
    return t;
}
constexpr SpreadTable Spread = MakeSpread();

}  // namespace

void MatchTrie::SpreadKey(const uint8_t* key, uint32_t bytes) {
    for (; spreadBytes < bytes; ++spreadBytes) std::memcpy(keyBitBytes + 8 * spreadBytes, Spread.bits[key[spreadBytes]], 8);
}

MatchTrie::MatchTrie(const InputWindow& w, uint32_t keyLen, LzWorkspace* space)
    : window(w),
      data(w.Data()),
      ringSize(w.RingSize()),
      coverage(w.Coverage()),
      keyLength(keyLen),
      size(w.Size()),
      chained((w.Size() < w.Coverage() ? w.Size() : w.Coverage()) + keyLen),
      storage(space, LzWorkspace::TriePool, static_cast<size_t>(w.Coverage() + keyLen) * sizeof(Node)),
      pool(reinterpret_cast<Node*>(storage.Get())),
      presentStorage(space, LzWorkspace::TriePresent, (static_cast<size_t>(w.RingSize()) / 64 + 1) * sizeof(uint64_t)),
      present(reinterpret_cast<uint64_t*>(presentStorage.Get())),
      topStorage(static_cast<size_t>(TopCount) * sizeof(uint32_t)),
      top(reinterpret_cast<uint32_t*>(topStorage.Get())),
      prefixNewestStorage(space, LzWorkspace::TrieNewest, static_cast<size_t>(TopCount) * sizeof(uint32_t)),
      prefixNewest(reinterpret_cast<uint32_t*>(prefixNewestStorage.Get())),
      leafParentStorage(space, LzWorkspace::TrieHolders, 3 * static_cast<size_t>(w.RingSize()) + 1),
      leafParent(leafParentStorage.Get()) {
    // Children are 21-bit fields, parents 20-bit ones, and distances to far
    // leaves are taken modulo 2^20.
    if (ringSize > FieldMask || static_cast<uint64_t>(coverage) + keyLength > PositionMask)
        throw TTExceptionMessage("Bad Dict Size");
    // The free list runs through child 0; chained marks its end. The root is
    // its head, so the trie starts empty.
    // The walks touch the node pool and the holders at random, so with small
    // pages most cache misses also miss the TLB. Huge pages only for an input
    // that fills both tables anyway: a huge page is resident as a whole.
    if (size >= coverage) {
        AdviseHugePages(storage.Get(), static_cast<size_t>(coverage + keyLength) * sizeof(Node));
        AdviseHugePages(leafParentStorage.Get(), 3 * static_cast<size_t>(ringSize) + 1);
    }
    for (uint32_t i = 0; i < chained; ++i) SetChild(i, 0, i + 1);
    for (uint32_t i = 0; i < LaneCount; ++i) laneNode[i] = NoLane;
}

void MatchTrie::StepLanes(uint32_t p) {
    const uint32_t keyBits = 8 * keyLength;
    for (uint32_t i = 0; i < LaneCount; ++i) {
        const uint32_t n = laneNode[i];
        if (n == NoLane) continue;
        const uint16_t h = Header(n);
        const uint32_t branch = h & BranchMask;
        // Past the key: nothing below can be on its path.
        if (branch >= keyBits) {
            laneNode[i] = NoLane;
            continue;
        }
        const uint32_t side = Bit(data + laneKey[i], branch);
        const uint32_t next = Select(pool[n].bytes, side);
        if ((h & (NodeFlag0 << side)) && next < chained) {
            PrefetchNode(next);
            laneNode[i] = next;
        } else {
            // A leaf: the comparing walk will read its string.
            if (next < ringSize) __builtin_prefetch(data + next);
            laneNode[i] = NoLane;
        }
    }

    // The lane just finished is restarted on the key LaneCount positions
    // ahead (the window holds far more than that beyond the current one).
    uint32_t k = p + LaneCount;
    if (k >= ringSize) k -= ringSize;
    uint32_t start = NoLane;
    if (topExact && linksExact) {
        const uint32_t e = top[Prefix(k)];
        if (e & LeafTag) {
            const uint32_t holder = Holder((e & ~LeafTag) - 1);
            if (holder < chained) start = holder;
        } else if (e) {
            start = e - 1;
        }
    }
    if (start != NoLane) PrefetchNode(start);
    laneNode[laneNext] = start;
    laneKey[laneNext] = k;
    if (++laneNext == LaneCount) laneNext = 0;
}

MatchTrie::~MatchTrie() {
    // Leaves are ring indices of positions, so marks lie below the input
    // size (and the ring size); one word more covers the position after.
    const size_t words = static_cast<size_t>(ringSize) / 64 + 1;
    const size_t used = size < ringSize ? static_cast<size_t>(size) / 64 + 2 : words;
    std::memset(present, 0, (used < words ? used : words) * sizeof(uint64_t));
}

uint32_t MatchTrie::TakeNode() {
    const uint32_t n = freeHead;
    // A trie of n leaves uses n - 1 nodes and the pool covers every leaf the
    // dictionary can hold; running out would mean a broken structure.
    if (n >= chained) throw TTMemoryException();
    freeHead = Child(n, 0);
    return n;
}

void MatchTrie::ReleaseNode(uint32_t n) {
    SetChild(n, 0, freeHead);
    freeHead = n;
}

uint32_t MatchTrie::MostRecent(uint32_t node) const {
    for (;;) {
        const uint16_t h = Header(node);
        const uint32_t side = (h & RecentBit) ? 1 : 0;
        const uint32_t next = Select(pool[node].bytes, side);
        if (!(h & (NodeFlag0 << side))) return next;
        node = next;
    }
}

MatchTrie::Match MatchTrie::InsertIntoEmpty(uint32_t p, uint32_t K) {
    // Nothing is stored before the trie has a node. Until then the input is
    // a run, and every outcome here is a match at distance 0.
    if (p == 0) return {1, 0};
    const uint8_t* key = data + p;
    // The previous position matched its whole key at distance 0, so if the
    // key's last byte repeats the one before, this key is the run again.
    if (p >= 2 && key[static_cast<int32_t>(K) - 2] == key[K - 1]) return {K, 0};
    const uint32_t d = FirstDifferentBit(key, key - 1, K);
    if (d == 8 * K) return {K, 0};
    const uint32_t side = Bit(key, d);
    freeHead = Child(Root, 0);
    SetHeader(Root, static_cast<uint16_t>(d | (side ? RecentBit : 0)));
    LinkLeaf(Root, side, p);
    LinkLeaf(Root, side ^ 1, p - 1);
    const uint32_t position = window.Position();
    SetFarLeaf(Root, position - 1);
    Mark(p);
    Mark(p - 1);
    prefixNewest[Prefix(p - 1)] = position - 1;
    prefixNewest[Prefix(p)] = position;
    if (topExact) {
        if (d >= TopBits) {
            top[Prefix(p)] = NodeEntry(Root);
        } else {
            top[Prefix(p)] = LeafEntry(p);
            top[Prefix(p - 1)] = LeafEntry(p - 1);
        }
    }
    return {d >> 3, 0};
}

uint32_t MatchTrie::ProbeFrom(uint32_t node, const uint8_t* key) const {
    // No bits are compared: the leaf shares with the key every branching bit
    // on the way.
    for (;;) {
        const uint16_t h = Header(node);
        const uint32_t side = Bit(key, h & BranchMask);
        const uint32_t next = Select(pool[node].bytes, side);
        if (!(h & (NodeFlag0 << side))) return next;
        node = next;
    }
}

MatchTrie::Match MatchTrie::Insert() {
    const uint32_t p = window.Cur();
    const uint32_t left = size - window.Position();
    const uint32_t K = left < keyLength ? left : keyLength;
    const uint8_t* key = data + p;
    recordCount = 0;
    const uint32_t ser = ++serial;
    // A key of one byte has no two-byte prefix (only the last position).
    if (K < 2) topExact = false;

    if (freeHead == Root) return InsertIntoEmpty(p, K);
    if (window.Position() >= LaneStart) StepLanes(p);

    // Run shortcut: the newest leaf matched at distance 0 and the run goes
    // on, so the new position simply takes that leaf's place.
    if (runFlag && K == keyLength && key[K - 2] == key[K - 1]) {
        const uint32_t old = Child(runNode, runSide);
        Unmark(old);
        if (topExact && top[Prefix(p)] == LeafEntry(old)) top[Prefix(p)] = LeafEntry(p);
        LinkLeaf(runNode, runSide, p);
        Mark(p);
        prefixNewest[Prefix(p)] = window.Position();
        guess = NoGuess;
        return {K, 0};
    }
    runFlag = false;

    // The comparing walk needs a reference: any leaf of the trie that
    // follows the key's branching bits at least as far as the key agrees
    // with it. Whatever leaf it is, the first bit where it differs from the
    // key lies inside the skip where the key leaves the trie, unless it is
    // the branching bit of a node where the reference turns away; there the
    // walk probes again below the key's side. The position after the last
    // match's source usually goes a long way and spares the probe from the
    // root; without it, the probe follows the branching bits to some leaf.
    //
    // Where strings share the key's first two bytes, the walk starts at the
    // top of their subtree (or at the holder of the only such string): the
    // nodes above it branch inside those two bytes, and matches shorter than
    // two bytes are never used, so their recent flags and records need not
    // be kept.
    uint32_t start = Root;
    if (topExact && shortcut) {
        const uint32_t e = top[Prefix(p)];
        if (e) start = (e & LeafTag) ? Holder((e & ~LeafTag) - 1) : e - 1;
    }
    uint32_t q;
    if (guessing && guess != NoGuess && guess != p && K == keyLength && Present(guess))
        q = guess;
    else
        q = ProbeFrom(start, key);
    guess = NoGuess;

    // The first difference between key and q decides where the second walk
    // ends: inside a node's skip, below the leaf, or nowhere (8 * K).
    const uint32_t keyBits = 8 * K;
    uint32_t diff = FirstDifferentBit(key, data + q, K);
    if (start != Root && diff < TopBits) {
        // The guess lies outside the subtree the walk starts in.
        q = ProbeFrom(start, key);
        diff = FirstDifferentBit(key, data + q, K);
    }
    // The walk reads key bits up to diff only.
    spreadBytes = 0;
    if (spreading) SpreadKey(key, diff < keyBits ? (diff >> 3) + 1 : K);

    // Locals rather than members: the node stores would otherwise make the
    // compiler reload every member after each of them.
    //
    // newest follows the walk: the newest leaf below the current node. Where
    // the node's recent flag names the key's side, it stays; where the flag
    // turns, the node's far leaf names it and the old value becomes the far
    // leaf. Below the nodes of the first two bytes it starts from the newest
    // string of the key's prefix; above them (a walk from the root) it is not
    // kept, as the recent flags there are not, and a match shorter than two
    // bytes takes the reference q, which shares as many bytes as any.
    uint8_t* const base = pool[0].bytes;
    uint32_t* const stamps = recordStamp;
    uint32_t* const far = recordLeaf;
    const uint32_t position = window.Position();
    const uint32_t prefix = Prefix(p);
    uint32_t newest = prefixNewest[prefix];
    uint32_t node = start;
    for (;;) {
        uint8_t* const at = base + sizeof(Node) * static_cast<size_t>(node);
        const uint64_t lo = Low(at);
        // The low 16 bits as stored: the header and two bits of child 0.
        const uint16_t h = static_cast<uint16_t>(lo);
        const uint32_t branch = h & BranchMask;
        {
            // Both child nodes start loading while the key bit is still
            // being found. A leaf child is a ring index, not a node; its
            // prefetch goes to this node instead.
            const uint32_t c0 = ChildOf(lo, 0);
            const uint32_t c1 = ChildOf(lo, 1);
            __builtin_prefetch(base + sizeof(Node) * static_cast<size_t>((h & NodeFlag0) ? c0 : node));
            __builtin_prefetch(base + sizeof(Node) * static_cast<size_t>((h & (NodeFlag0 << 1)) ? c1 : node));
        }

        if (diff <= branch) [[unlikely]] {
            if (diff == branch && diff < keyBits) {
                // The reference turns away here: take a leaf below the key's
                // side.
                const uint32_t keySide = Bit(key, branch);
                const uint32_t next = Child(node, keySide);
                q = (h & (NodeFlag0 << keySide)) ? ProbeFrom(next, key) : next;
                const uint32_t from = branch >> 3;
                diff = 8 * from + FirstDifferentBit(key + from, data + q + from, K - from);
                if (spreading) SpreadKey(key, diff < keyBits ? (diff >> 3) + 1 : K);
            }
            if (diff == keyBits && branch >= keyBits) {
                // Key exhausted above this node's branching bit (only near
                // the end of the input): every string below shares the whole
                // key. The node now holds just the new position; what hung
                // below is abandoned.
                recordCount = K + 1;
                SetHeader(node, static_cast<uint16_t>(h & BranchMask));
                SetChild(node, 0, p);
                SetChild(node, 1, p);
                SetFarLeaf(node, position);
                // The leaves that hung below are gone without a trace, so the
                // presence marks no longer hold: no more guesses.
                Mark(p);
                prefixNewest[prefix] = position;
                guessing = false;
                linksExact = false;
                topExact = false;
                return {K, K < 2 ? DistanceTo(p, q) : DistanceBack(position, newest)};
            }
            if (diff < branch) {
                // The key leaves the path inside this node's skip: split it.
                const uint32_t byte = diff >> 3;
                recordCount = byte + 1;
                const uint32_t dist = byte < 2                  ? DistanceTo(p, q)
                                      : stamps[byte + 1] == ser ? DistanceBack(position, far[byte + 1])
                                                                : DistanceBack(position, newest);
                const uint32_t n = TakeNode();
                SetHeader(n, h);
                Link(n, 0, Child(node, 0), h & NodeFlag0);
                Link(n, 1, Child(node, 1), h & (NodeFlag0 << 1));
                SetFarLeaf(n, FarLeafAt(at));
                const uint32_t side = Bit(key, diff);
                SetHeader(node, diff | (side ? RecentBit : 0) | (NodeFlag0 << (side ^ 1)));
                LinkLeaf(node, side, p);
                LinkNode(node, side ^ 1, n);
                SetFarLeaf(node, newest);
                Mark(p);
                prefixNewest[prefix] = position;
                if (topExact && diff < TopBits) {
                    // The key's prefix is new; the node that moved down heads
                    // the subtree of q's prefix if it branches below it.
                    top[prefix] = LeafEntry(p);
                    if (branch >= TopBits) top[Prefix(q)] = NodeEntry(n);
                }
                guess = q + 1 == ringSize ? 0 : q + 1;
                return {byte, dist};
            }
        }

        const uint32_t side = spreading ? keyBitBytes[branch] : Bit(key, branch);
        if (((h >> RecentShift) & 1u) != side) {
            const uint16_t turned = static_cast<uint16_t>(h ^ RecentBit);
            std::memcpy(at, &turned, 2);
            const uint32_t byte = branch >> 3;
            if (stamps[byte + 1] != ser) {
                stamps[byte + 1] = ser;
                far[byte + 1] = newest;
            }
            const uint32_t f = FarLeafAt(at);
            SetFarLeafAt(at, newest);
            if (branch >= TopBits) newest = f;
        }
        const uint32_t next = ChildOf(lo, side);
        if (h & (NodeFlag0 << side)) {
            node = next;
            continue;
        }

        // Reached the leaf below node; it is the reference q, which follows
        // the key's side at every node above.
        q = next;
        const uint32_t qDistance = DistanceTo(p, q);
        const uint32_t byte = branch >> 3;
        recordCount = byte + 2;
        prefixNewest[prefix] = position;
        if (diff == keyBits) {
            // Equal key: the new position replaces q.
            if (topExact && top[prefix] == LeafEntry(q)) top[prefix] = LeafEntry(p);
            LinkLeaf(node, side, p);
            Unmark(q);
            Mark(p);
            guess = q + 1 == ringSize ? 0 : q + 1;
            const uint32_t dist = qDistance;
            if (dist == 0) {
                runFlag = true;
                runNode = node;
                runSide = side;
            }
            return {K, dist};
        }
        const uint32_t diffByte = diff >> 3;
        const uint32_t dist =
            (diffByte >= 2 && diffByte == byte && stamps[byte + 1] == ser) ? DistanceBack(position, far[byte + 1]) : qDistance;
        const uint32_t n = TakeNode();
        const uint32_t keySide = Bit(key, diff);
        SetHeader(n, diff | (keySide ? RecentBit : 0));
        LinkLeaf(n, keySide, p);
        LinkLeaf(n, keySide ^ 1, q);
        SetFarLeaf(n, position - qDistance - 1);
        LinkNode(node, side, n);
        SetHeader(node, Header(node) | (NodeFlag0 << side));
        Mark(p);
        if (topExact && branch < TopBits) top[prefix] = diff >= TopBits ? NodeEntry(n) : LeafEntry(p);
        guess = q + 1 == ringSize ? 0 : q + 1;
        return {diffByte, dist};
    }
}

bool MatchTrie::LookupByLength(uint32_t a, uint32_t& distance) const {
    if (recordCount < a + 2) return false;
    if (recordStamp[a + 1] != serial) return false;
    distance = DistanceBack(window.Position(), recordLeaf[a + 1]);
    return true;
}

void MatchTrie::RemoveOld() {
    const uint32_t cur = window.Cur();
    if (!removing) {
        if (cur < coverage) return;
        removing = true;  // position 0 leaves at this very call
    }
    const uint32_t r = cur >= coverage ? cur - coverage : cur + ringSize - coverage;
    Remove(r);
    if (linking && linksExact) {
        // Removal finds its leaf's node and that node's parent through the
        // back pointers: scattered loads. Start them for a removal a few
        // positions later; a node that changes in between only wastes the
        // prefetch.
        const uint32_t later = r + RemovalAhead < ringSize ? r + RemovalAhead : r + RemovalAhead - ringSize;
        if (Present(later)) {
            const uint32_t n = Holder(later);
            __builtin_prefetch(pool[n].bytes);
        }
        // Half as far ahead that node has arrived: start its parent and its
        // child nodes (the sibling that takes its place), which the removal
        // rewrites.
        const uint32_t nearer = r + RemovalAhead / 2 < ringSize ? r + RemovalAhead / 2 : r + RemovalAhead / 2 - ringSize;
        if (Present(nearer)) {
            const uint32_t n = Holder(nearer);
            const uint64_t w = Low(pool[n].bytes);
            const uint32_t h = static_cast<uint32_t>(w);
            if (n != Root) __builtin_prefetch(pool[ParentAt(pool[n].bytes)].bytes);
            if (h & NodeFlag0) __builtin_prefetch(pool[ChildOf(w, 0)].bytes);
            if (h & (NodeFlag0 << 1)) __builtin_prefetch(pool[ChildOf(w, 1)].bytes);
        }
    }
}

MatchTrie::LeafPlace MatchTrie::FindByWalk(uint32_t r, bool& found) const {
    const uint8_t* key = data + r;
    LeafPlace at{Root, 0, Root, 0};
    for (;;) {
        const uint16_t h = Header(at.node);
        at.side = Bit(key, h & BranchMask);
        const uint32_t next = Child(at.node, at.side);
        if (!(h & (NodeFlag0 << at.side))) {
            found = next == r;
            return at;
        }
        at.parent = at.node;
        at.parentSide = at.side;
        at.node = next;
    }
}

MatchTrie::LeafPlace MatchTrie::FindByLinks(uint32_t r) const {
    // A leaf or node is child 1 of its holder only if that child slot holds
    // it with the matching kind; otherwise it is child 0.
    LeafPlace at{Root, 0, Holder(r), 0};
    at.side = (!(Header(at.node) & (NodeFlag0 << 1)) && Child(at.node, 1) == r) ? 1 : 0;
    if (at.node != Root) {
        at.parent = Parent(at.node);
        at.parentSide = ((Header(at.parent) & (NodeFlag0 << 1)) && Child(at.parent, 1) == at.node) ? 1 : 0;
    }
    return at;
}

void MatchTrie::Remove(uint32_t r) {
    if (freeHead == Root) return;
    const uint8_t* key = data + r;
    if (removeRun) {
        // The run that replaced r's key goes on, so r + 1's key was
        // replaced as well.
        if (key[0] == key[keyLength]) return;
        removeRun = false;
    }

    // While the links are exact, a leaf is in the trie exactly when it is
    // marked, and the walk along its key would end at it.
    bool found;
    LeafPlace at;
    if (linking && linksExact) {
        found = Present(r);
        if (found) at = FindByLinks(r);
    } else {
        at = FindByWalk(r, found);
    }

    if (!found) {
        // r had been replaced by a newer equal key (or never entered). If a
        // run starts at r, the following positions were replaced too.
        uint32_t i = 1;
        while (i <= keyLength && key[i] == key[0]) ++i;
        if (i > keyLength) removeRun = true;
        return;
    }

    const uint32_t node = at.node;
    const uint32_t parent = at.parent;
    const uint32_t parentSide = at.parentSide;
    const uint32_t other = at.side ^ 1;
    const uint16_t h = Header(node);
    Unmark(r);
    if (node == Root) {
        if (!(h & (NodeFlag0 << other))) {
            // One leaf would remain, which the trie cannot hold: it empties.
            if (topExact) {
                top[Prefix(r)] = 0;
                top[Prefix(Child(Root, other))] = 0;
            }
            Unmark(Child(Root, other));
            ReleaseNode(Root);
            runFlag = false;
            return;
        }
        const uint32_t z = Child(Root, other);
        const uint16_t hz = Header(z);
        SetHeader(Root, hz);
        Link(Root, 0, Child(z, 0), hz & NodeFlag0);
        Link(Root, 1, Child(z, 1), hz & (NodeFlag0 << 1));
        SetFarLeaf(Root, FarLeaf(z));
        ReleaseNode(z);
        if (runNode == z) runNode = Root;
        if (topExact && (h & BranchMask) < TopBits) {
            // r hung right below the root; the root now heads z's subtree.
            top[Prefix(r)] = 0;
            if ((hz & BranchMask) >= TopBits) top[Prefix(MostRecent(Root))] = NodeEntry(Root);
        }
        return;
    }

    const uint32_t t = Child(node, other);
    if (topExact) {
        if ((h & BranchMask) < TopBits)
            top[Prefix(r)] = 0;  // r alone had its prefix
        else if ((Header(parent) & BranchMask) < TopBits)
            top[Prefix(r)] = (h & (NodeFlag0 << other)) ? NodeEntry(t) : LeafEntry(t);
    }
    Link(parent, parentSide, t, h & (NodeFlag0 << other));
    if (!(h & (NodeFlag0 << other))) SetHeader(parent, static_cast<uint16_t>(Header(parent) & ~(NodeFlag0 << parentSide)));
    ReleaseNode(node);
    if (runFlag && runNode == node) {
        runNode = parent;
        runSide = parentSide;
    }
}

bool MatchTrie::Holds(uint32_t ringIndex) const {
    if (freeHead == Root) return false;
    bool found;
    FindByWalk(ringIndex, found);
    return found;
}
