/*
 * Turns a parser's choices into arithmetic-coded symbols. Each turn of the loop takes one choice,
 * demotes it to a literal if it has no code, sends the flags and the literal, repeat or new
 * distance, then moves parser, history and position on by the same length. The decoder picks its
 * models from the same state and history, so the order of symbols and updates must match on both
 * sides.
 */
#include "lz/LzEncoder.h"

TTLZEncoder::TTLZEncoder(TTInStream* input, uint32_t total, TTOutStream* output, const LzModes& modes,
                         CandidateRing* ring, LzWorkspace* space)
    : tables(LzTables::For(modes.dictionarySize)),
      minMatch(modes.methodMinMatch),
      ownRing(ring ? nullptr : std::make_unique<CandidateRing>()),
      coder(output),
      size(total) {
    // The look-ahead parser analyses its first 300 positions here.
    if (modes.quick)
        quickParser = std::make_unique<QuickParser>(input, tables.coverage, size, LzParameters::MaxMatch, space);
    else
        lookaheadParser = std::make_unique<LookaheadParser>(input, tables.coverage, size, LzParameters::MaxMatch,
                                                            modes.TrieKeyLength(), coding, ring ? *ring : *ownRing,
                                                            space);
    history = std::make_unique<SourceHistory>(tables.sourceHistorySize, space);
    models = std::make_unique<LzModelSet>(tables);
}

// Frees in reverse order of construction, while the ring and coding state the look-ahead parser
// refers to still exist.
TTLZEncoder::~TTLZEncoder() noexcept(false) {
    models.reset();
    history.reset();
    quickParser.reset();
    lookaheadParser.reset();
    // coder finishes in its own destructor.
}

void TTLZEncoder::Code() {
    if (quickParser)
        CodeWith(*quickParser);
    else
        CodeWith(*lookaheadParser);
}

template <class Parser>
void TTLZEncoder::CodeWith(Parser& parser) {
    LzModelSet& m = *models;
    // Tested between symbols only: a match may carry processed past target, but not past size,
    // because Codable refuses longer ones.
    const uint32_t limit = target < size ? target : size;
    while (processed < limit) {
        const uint32_t pos = processed;
        LzChoice c = parser.Decide();
        uint32_t len = c.length;
        if (len > 0 && len < minMatch) len = 1;

        const uint32_t flagIndex = 2 * coding.state + (coding.prevMatch ? 0 : 1);
        int repeat = -1;
        if (len >= 2) {
            // A distance is coded as new only when this search fails, so the four entries stay
            // distinct and the first hit is the only one.
            for (int i = 0; i < 4; ++i)
                if (coding.repeatRing[i] == c.distance) {
                    repeat = i;
                    break;
                }
            c.length = len;
            if (!Codable(c, pos, repeat)) {
                len = 1;
                ++rejected;
            }
        }

        if (len >= 2) {
            m.matchFlag[flagIndex].EncodeSymbol(coder, 1);
            if (repeat >= 0) {
                m.repeatFlag[flagIndex].EncodeSymbol(coder, 0);
                CodeRepeat(static_cast<uint32_t>(repeat), len);
            } else {
                m.repeatFlag[flagIndex].EncodeSymbol(coder, 1);
                CodeNewDistance(c.distance, len, pos);
            }
            // b is the byte just after the source's end, e the last byte of the match; both are
            // read before Advance moves the origin. b = 0x65 and e = 0x20 give context 8 + 48 + 1
            // = 57.
            const uint32_t b = parser.CodingByte(static_cast<int32_t>(len) - static_cast<int32_t>(c.distance) - 1);
            const uint32_t e = parser.CodingByte(static_cast<int32_t>(len) - 1);
            coding.literalContext = 8 + 8 * (b >> 4) + (e >> 5);
            // A match of 252 may have been cut by the limit and go on at the same distance, so
            // rank 0 must stay codable after it.
            coding.prevMatch = len != LzParameters::MaxMatch;
        } else {
            len = 1;
            m.matchFlag[flagIndex].EncodeSymbol(coder, 0);
            coding.state = LzParameters::AfterLiteral[coding.state];
            const uint32_t byte = parser.CodingByte(0);
            m.literal[coding.literalContext].Encode(coder, byte);
            coding.prevMatch = false;
            coding.literalContext = byte >> 5;
        }

        parser.Advance(len);
        history->Update(historyIndex, c.distance, len);
        historyIndex += len;
        if (historyIndex >= history->Size()) historyIndex -= history->Size();
        processed += len;
    }
}

bool TTLZEncoder::Codable(const LzChoice& c, uint32_t pos, int repeat) const {
    const uint32_t len = c.length;
    if (len > LzParameters::MaxMatch || len > size - pos) return false;
    if (repeat >= 0) {
        // Right after a match shorter than 252 the most recent distance has
        // no code (a maximal match is never followed by one at its distance).
        const uint32_t g = (static_cast<uint32_t>(repeat) - coding.ri + 1) & 3;
        return !(coding.prevMatch && g == 0);
    }
    const uint32_t dist = c.distance;
    // The source starts dist + 1 bytes back, hence dist < pos. Testing coverage first keeps larger
    // distances away from ClassOf.
    if (dist >= tables.coverage || dist >= pos) return false;
    if (len < LzParameters::minLength[tables.ClassOf(dist)]) return false;
    // The offset code can only name a source that is eligible: one of which
    // no more recent copy of len bytes is known.
    return history->Level(history->Behind(historyIndex, dist + 1)) < len;
}

void TTLZEncoder::CodeRepeat(uint32_t i, uint32_t len) {
    LzModelSet& m = *models;
    uint32_t* R = coding.repeatRing;
    const uint32_t ri = coding.ri;
    const uint32_t state = coding.state;
    // Rank 0 is the most recent, but rank 1 is the oldest: with ri = 1, slots 0, 1, 2, 3 get ranks
    // 0, 1, 2, 3, and slot 3 is the second most recent.
    const uint32_t g = (i - ri + 1) & 3;
    if (coding.prevMatch) {
        m.repeatAfterMatch.EncodeSymbol(coder, g - 1);
    } else {
        m.repeatZero[state].EncodeSymbol(coder, g != 0 ? 1 : 0);
        if (g != 0) m.repeatAfterLiteral.EncodeSymbol(coder, g - 1);
    }
    m.length[0].Encode(coder, len, LzParameters::RepeatMinLength, state);
    coding.state = LzParameters::AfterRepeat[state];
    // Move R[i] to the most recent place, shifting the ones in between.
    const uint32_t head = (ri - 1) & 3;
    const uint32_t dist = R[i];
    // ri stays put. With ri = 0 and the ring {3, 2, 1, 0}, repeating slot 1 (distance 2) leaves
    // {3, 1, 0, 2}.
    for (uint32_t k = i; k != head; k = (k + 1) & 3) R[k] = R[(k + 1) & 3];
    R[head] = dist;
}

void TTLZEncoder::CodeNewDistance(uint32_t dist, uint32_t len, uint32_t pos) {
    LzModelSet& m = *models;
    const uint32_t state = coding.state;
    coding.repeatRing[coding.ri] = dist;
    coding.ri = (coding.ri + 1) & 3;

    const uint32_t j = tables.ClassOf(dist);
    m.classTree.EncodeSymbol(coder, j, tables.ActiveClasses(pos));
    m.length[1 + j].Encode(coder, len, LzParameters::minLength[j], state);
    coding.state = LzParameters::AfterMatch[state];

    const uint32_t base = tables.classBase[j];
    const uint32_t bits = LzParameters::slotBits[j];
    const uint32_t slot = (dist - base) >> bits;
    const uint32_t slotBase = base + (slot << bits);
    const uint32_t part1 = tables.part1Slots[j];
    if (slot < part1) {
        // Up to this position no distance of the second part is reachable, so the decoder expects
        // no flag.
        if (pos > tables.part2Base[j]) m.partFlag[j].EncodeSymbol(coder, 0);
        // Counts only slots reachable from pos: with base 0, bits 4 and pos 40 the largest
        // distance is 39, giving (39 >> 4) + 1 = 3.
        const uint32_t active = pos > tables.lastPart1SlotBase[j] ? part1 : ((pos - base - 1) >> bits) + 1;
        m.part1Tree[j].EncodeSymbol(coder, slot, active);
    } else {
        m.partFlag[j].EncodeSymbol(coder, 1);
        const uint32_t part2Base = tables.part2Base[j];
        const uint32_t active =
            pos > tables.lastSlotBase[j] ? tables.part2Slots[j] : ((pos - part2Base - 1) >> bits) + 1;
        m.part2Tree[j].EncodeSymbol(coder, slot - part1, active);
    }
    CodeOffset(dist - slotBase, bits, len, pos, slotBase);
}

void TTLZEncoder::CodeOffset(uint32_t f, uint32_t bits, uint32_t len, uint32_t pos, uint32_t slotBase) {
    if (bits == 0) return;
    uint32_t e = slotBase;
    uint32_t g = bits;
    if (bits > 8) {
        // With bits = 10 and f = 700, two raw bits carry 2, e becomes slotBase + 512, and 188 is
        // left for the weighted code.
        coder.EncodeDirectBits(f >> 8, bits - 8);
        e = slotBase + ((f >> 8) << 8);
        g = 8;
    }
    if (pos <= e) return;
    // Cut at pos, since a larger distance would start before the first byte.
    const uint32_t end = e + (1u << g) < pos ? e + (1u << g) : pos;
    const uint32_t n = end - e;
    // Candidate k names distance e + k, whose source is position pos - e - k - 1.
    const uint32_t first = history->Behind(historyIndex, e + 1);
    uint8_t w[SourceHistory::MaxCandidates];
    const uint32_t total = history->Weigh(first, n, len, w);
    if (total == 0) return;
    // w[n - 1 - k] is candidate k: candidates 0 .. c are the last c + 1.
    const uint32_t c = f & ((1u << g) - 1);
    // Nearer candidates take the lower part of the range. With w = {5, 1, 2, 3} and c = 1, cumHigh
    // is 2 + 3 = 5 and the interval runs from 3 to 5.
    uint32_t cumHigh = 0;
    for (uint32_t i = n - 1 - c; i < n; ++i) cumHigh += w[i];
    coder.Encode(cumHigh - w[n - 1 - c], cumHigh, total);
}
