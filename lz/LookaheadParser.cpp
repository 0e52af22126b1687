/*
 * Searches for matches well ahead of the coding position, then weighs them to choose between a
 * match, a repeat of an earlier distance and a literal. The constructor analyses the first Horizon
 * positions, or fewer for a short input, and Advance analyses as many new ones as were just coded.
 * Since analysed counts the positions searched and ahead those not yet coded, analysed - ahead is
 * the coding position. Decide only reads the slots, so it depends on Advance having kept them
 * filled.
 */
#include "lz/LookaheadParser.h"

#include "lz/LzParameters.h"

namespace {

// Whether a repeat match one byte shorter than a new-distance match at
// distance d is still the better deal, by the age of the repeat distance
// (3: the most recent, 0: the oldest).
bool RepeatBeats(uint32_t d, uint32_t age) {
    switch (age) {
    case 3: return d > 48;
    case 2: return d > 96;
    default: return d > 128;
    }
}

}  // namespace

LookaheadParser::LookaheadParser(TTInStream* input, uint32_t coverage, uint32_t total, uint32_t maxLen, uint32_t key,
                                 const LzCodingState& state, CandidateRing& candidateRing, LzWorkspace* space)
    : coding(state),
      candidates(candidateRing),
      window(input, total, LzParameters::MaxMatch, coverage, space),
      trie(window, key, space),
      size(total),
      maxLength(maxLen),
      keyLength(key),
      extend(key != LzParameters::MaxMatch) {
    Analyze(Horizon);
    // A shorter input leaves the slots from its size on untouched, so it cannot mark the ring as
    // filled.
    if (size >= CandidateRing::FreshFrom)
        candidates.filled = true;
    else if (!candidates.filled)
        candidates.readUnfilled = true;
}

void LookaheadParser::Analyze(uint32_t n) {
    const uint8_t* data = window.Data();
    const uint32_t ring = window.RingSize();
    for (; n > 0 && analysed < size; --n) {
        MatchTrie::Match m = trie.Insert();
        uint32_t b = m.length;
        const uint32_t d = m.distance;
        if (extend && b == keyLength) {
            // The trie tells matches apart only up to its key length; go on
            // comparing at the same distance, up to 252 bytes or the end.
            const uint32_t available = window.Info().available;
            const uint32_t cur = window.Cur();
            // Distances are stored less one, so d = 0 means the previous byte; cur = 5 with d = 5
            // wraps to ring - 1.
            const uint32_t src = cur > d ? cur - d - 1 : cur + ring - d - 1;
            b += CommonLength(data + cur + b, data + src + b, available - b);
        }

        CandidateRing::Slot& slot = candidates.slots[analysisSlot];
        slot.candidates[0] = {LzParameters::FilterShortMatch(b, d), d};
        uint32_t count = 1;
        uint32_t preferred = 0;
        uint32_t d1;
        if (b > 2 && trie.LookupByLength(b - 1, d1)) {
            const uint32_t l = LzParameters::FilterShortMatch(b - 1, d1);
            if (l > 1) {
                // With d1 = 10 the shorter match becomes the typical choice once d exceeds 816.
                // The next lookup may override this in favour of a match two bytes shorter.
                if (d > 24 * d1 + 576) preferred = count;
                slot.candidates[count++] = {l, d1};
            }
        }
        uint32_t d2;
        if (b > 3 && trie.LookupByLength(b - 2, d2)) {
            const uint32_t l = LzParameters::FilterShortMatch(b - 2, d2);
            if (l > 1) {
                if (d > (d2 + 32) * 1024) preferred = count;
                slot.candidates[count++] = {l, d2};
            }
        }
        slot.count = count;
        slot.preferred = preferred;

        trie.RemoveOld();
        window.Advance();
        ++ahead;
        ++analysed;
        if (++analysisSlot == Horizon) analysisSlot = 0;
    }
}

void LookaheadParser::Advance(uint32_t n) {
    codingSlot += n;
    while (codingSlot >= Horizon) codingSlot -= Horizon;
    // Must come before Analyze, which raises ahead again by one per position. Near the end of the
    // input nothing is added and ahead runs down to 0; n must not exceed ahead, or the subtraction
    // wraps.
    ahead -= n;
    Analyze(n);
}

LookaheadParser::Repeat LookaheadParser::RepeatLength(uint32_t off) const {
    // With 300 positions analysed, all still ahead, off = 1 gives q = 1, which lies 299 behind the
    // window's position.
    const uint32_t q = analysed - ahead + off;
    const uint32_t max = q > window.LastFull() ? size - q : maxLength;
    const uint8_t* data = window.Data();
    const uint32_t ring = window.RingSize();
    const uint32_t cur = window.Cur();
    // Ring index of q; q lies at most 300 positions behind cur.
    const uint32_t back = ahead - off;
    const uint32_t here = cur >= back ? cur - back : cur + ring - back;
    const uint32_t ri = coding.ri;
    Repeat best{0, (ri - 1) & 3};
    for (uint32_t k = 1; k <= 4; ++k) {
        // The mask keeps the unsigned wrap harmless: ri = 0 visits 3, 2, 1, 0. Only a strictly
        // longer match replaces best, so the entry visited first wins a tie.
        const uint32_t i = (ri - k) & 3;
        const uint32_t v = coding.repeatRing[i];
        // The source lies v + 1 bytes back, which would be before the start of the input.
        if (v >= q) continue;
        const uint32_t src = here > v ? here - v - 1 : here + ring - v - 1;
        const uint32_t n = CommonLength(data + here, data + src, max);
        if (n > best.length) best = {n, i};
    }
    return best;
}

LzChoice LookaheadParser::Decide() {
    const CandidateRing::Slot& slot = candidates.slots[codingSlot];
    const uint32_t* R = coding.repeatRing;

    // 1. The longest match, or a shorter one that is enough closer, judged
    // by what the position right after the shorter one would offer.
    uint32_t L = slot.candidates[0].length;
    uint32_t D = slot.candidates[0].distance;
    for (uint32_t k = 1; k < slot.count; ++k) {
        const uint32_t l = slot.candidates[k].length;
        const uint32_t d = slot.candidates[k].distance;
        // Raw lengths fall from slot entry 0 on, so a longer one here means the short-match filter
        // cut an earlier entry.
        if (l > L) {
            L = l;
            D = d;
            continue;
        }
        // A good follow-up match lowers the bar for giving up length. With L = 8, D = 4000, l = 7
        // and d = 10, h = 5 gives t1 = 816 and the shorter match wins; h = 1 gives t1 = 4352 and
        // the longer one stays.
        const uint32_t h = Pref(l).length;
        uint32_t t1, t2;
        if (h > 10) {
            t1 = 3 * d + 72;
            t2 = (d + 32) * 128;
        } else if (h >= 7) {
            t1 = 4 * d + 96;
            t2 = (d + 32) * 512;
        } else if (h >= 3) {
            t1 = 24 * d + 576;
            t2 = (d + 32) * 1024;
        } else {
            t1 = (d + 24) * 128;
            t2 = (d + 32) * 1024;
        }
        if ((l >= L - 1 && l > 1 && D > t1) || (l >= L - 2 && l > 1 && D > t2)) {
            L = l;
            D = d;
        }
    }

    // 2. A repeat distance that matches about as long is cheaper to code.
    const Repeat here = RepeatLength(0);
    const uint32_t c = here.length;
    const uint32_t r = Age(here.index);
    bool rep = false;
    // For c = 7, L = 8 and D = 100, a repeat of age 3 wins (100 > 48) but one of age 0 does not
    // (100 <= 128). It then still wins if the position after it offers more than 5 bytes.
    if (c > 1 && (c >= L || (c == L - 1 && RepeatBeats(D, r))))
        rep = true;
    else if (c > 1 && c + 2 >= L && Pref(c).length > 5)
        rep = true;
    if (rep) {
        L = c;
        D = R[here.index];
    }

    // 3.
    if (L <= 1) return {L, D};

    // 4. What the next position offers.
    uint32_t h = Pref(1).length;
    // L is at least 2 here, so the next position is still inside the input.
    uint32_t g = Pref(1).distance;
    const Repeat next = RepeatLength(1);
    const uint32_t c1 = next.length;
    const uint32_t r1 = Age(next.index);
    bool rep1 = false;
    if (c1 > 1 && (c1 >= h || (c1 == h - 1 && RepeatBeats(g, r1)))) {
        rep1 = true;
        h = c1;
        g = R[next.index];
    }
    const uint32_t L2 = Pref(L).length;
    last = {L, D};

    // 5. Code a literal when starting one byte later pays off.
    if (h == L && L2 == 1) {
        // An equal match one byte later ends one byte further on. When both are repeats, the
        // literal is refused only if the later repeat has the lower age.
        if (rep1) {
            if (!rep) return {1, D};
            return r1 < r ? LzChoice{L, D} : LzChoice{1, D};
        }
        if (D >= g && !rep) return {1, D};
    }
    // With L = 8, h = 9 and L2 = 4 the literal wins; had L2 been 9, only a repeat at the next
    // position would justify it.
    if (h > L && !rep && (h > L2 || (h == L2 && rep1))) return {1, D};
    if (!rep && h > 1 && h >= L - 1) {
        if (rep1 && RepeatBeats(D, r1)) return {1, D};
        // For g = 0, a match at most one byte shorter is worth waiting for once D exceeds 8192.
        if (D > (g + 32) * 256) return {1, D};
    }
    // A repeat two bytes on that is longer than L - 2 ends beyond this match: for L = 6, a repeat
    // of 5 ends at offset 7. The test on ahead keeps RepeatLength(2) from wrapping its backward
    // offset.
    if (!rep && L > 2 && D > 1024 && ahead >= 2) {
        if (RepeatLength(2).length > L - 2) return {1, D};
    }
    if (L2 == 1 && h == 1) {
        // Neither the next position nor the one after the match offers anything, so a match two
        // bytes on may justify a literal: it must beat both L and L3, or equal L at no greater
        // distance when L3 is 1.
        const uint32_t L3 = Pref(L + 1).length;
        const CandidateRing::Candidate& p2 = Pref(2);
        if ((p2.length > L && p2.length > L3) || (L3 == 1 && p2.length == L && D >= p2.distance)) return {1, D};
    }
    return {L, D};
}
