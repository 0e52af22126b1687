#include "lz/LzDecoder.h"

#include "core/Exceptions.h"
#include "lz/LzCodingState.h"
#include "lz/LzParameters.h"

namespace {

// The output ring beyond the distances. Every distance is below coverage,
// so a ring of coverage bytes keeps every source (a copy writes over the
// oldest bytes, which lie before its source), and the flush rule keeps the
// pending bytes from being overwritten. The pending bytes leave in blocks
// of the ring size less 252; the margin keeps those blocks some kilobytes
// longer than coverage for small dictionaries. The encoder's input window
// needs a 64 KB look-ahead margin; the decoder does not.
constexpr uint32_t OutputMargin = 4096;

}  // namespace

TTLZDecoder::TTLZDecoder(TTOutStream* output, TTInStream* input, uint32_t packedSize, uint32_t dictionarySize,
                         uint32_t overrunLimit, LzWorkspace* space)
    : tables(LzTables::For(dictionarySize)), coder(input, packedSize, overrunLimit) {
    window = std::make_unique<OutputWindow>(output, tables.coverage + OutputMargin, LzParameters::MaxMatch, space);
    history = std::make_unique<SourceHistory>(tables.sourceHistorySize, space);
    models = std::make_unique<LzModelSet>(tables);
}

TTLZDecoder::~TTLZDecoder() noexcept(false) {
    models.reset();
    history.reset();
    // The pending bytes are written here and not by reset(), which cannot
    // pass a failing write on (the process would end in terminate).
    window->FinishUnlessUnwinding();
}

void TTLZDecoder::Code() {
    LzModelSet& m = *models;
    OutputWindow& out = *window;
    LzCodingState s = coding;
    ArithmeticDecoder::Local rc(coder);
    uint32_t* R = s.repeatRing;
    while (processed < target) {
        const uint32_t pos = processed;
        const uint32_t state = s.state;
        const uint32_t flagIndex = 2 * state + (s.prevMatch ? 0 : 1);

        if (m.matchFlag[flagIndex].DecodeSymbol(rc) == 0) {
            s.state = LzParameters::AfterLiteral[state];
            const uint8_t c = m.literal[s.literalContext].Decode(rc);
            s.prevMatch = false;
            out.Put(c);
            s.literalContext = c >> 5;
            history->Update(historyIndex, 0, 1);
            if (++historyIndex == history->Size()) historyIndex = 0;
            processed = pos + 1;
            continue;
        }

        uint32_t len;
        uint32_t dist;
        if (m.repeatFlag[flagIndex].DecodeSymbol(rc) == 0) {
            uint32_t g;
            if (s.prevMatch)
                g = m.repeatAfterMatch.DecodeSymbol(rc) + 1;
            else if (m.repeatZero[state].DecodeSymbol(rc) == 0)
                g = 0;
            else
                g = m.repeatAfterLiteral.DecodeSymbol(rc) + 1;
            len = m.length[0].Decode(rc, LzParameters::RepeatMinLength, state);
            s.state = LzParameters::AfterRepeat[state];
            const uint32_t ri = s.ri;
            const uint32_t i = (g + ri - 1) & 3;
            dist = R[i];
            const uint32_t head = (ri - 1) & 3;
            for (uint32_t k = i; k != head; k = (k + 1) & 3) R[k] = R[(k + 1) & 3];
            R[head] = dist;
        } else {
            dist = DecodeNewDistance(rc, pos, s.state, len);
            R[s.ri] = dist;
            s.ri = (s.ri + 1) & 3;
        }

        // A match reaches at most back to the first byte; one before it
        // cannot come from the encoder.
        if (dist >= pos) throw TTDamagedDataException();
        const OutputWindow::CopyResult r = out.Copy(dist, len);
        s.literalContext = 8 + 8 * (r.afterSource >> 4) + (r.last >> 5);
        s.prevMatch = len != LzParameters::MaxMatch;
        history->Update(historyIndex, dist, len);
        historyIndex += len;
        if (historyIndex >= history->Size()) historyIndex -= history->Size();
        processed = pos + len;
    }
    coding = s;
}

QEL_CODER_INLINE uint32_t TTLZDecoder::DecodeNewDistance(ArithmeticDecoder::Local& c, uint32_t pos,
                                                        uint32_t& codingState, uint32_t& len) {
    LzModelSet& m = *models;
    const uint32_t state = codingState;
    const uint32_t j = m.classTree.DecodeSymbol(c, tables.ActiveClasses(pos));
    len = m.length[1 + j].Decode(c, LzParameters::minLength[j], state);
    codingState = LzParameters::AfterMatch[state];

    const uint32_t base = tables.classBase[j];
    const uint32_t bits = LzParameters::slotBits[j];
    const uint32_t part1 = tables.part1Slots[j];
    const uint32_t part2Base = tables.part2Base[j];
    uint32_t slot;
    if (pos > part2Base && m.partFlag[j].DecodeSymbol(c) == 1) {
        const uint32_t active =
            pos > tables.lastSlotBase[j] ? tables.part2Slots[j] : ((pos - part2Base - 1) >> bits) + 1;
        slot = part1 + m.part2Tree[j].DecodeSymbol(c, active);
    } else {
        // A well-formed stream has no match at position 0; a damaged one
        // still gets one slot to decode (distance 0 of class 0).
        uint32_t active = pos > tables.lastPart1SlotBase[j] ? part1 : ((pos - base - 1) >> bits) + 1;
        if (pos <= base) active = 1;
        slot = m.part1Tree[j].DecodeSymbol(c, active);
    }
    const uint32_t slotBase = base + (slot << bits);
    if (bits == 0) return slotBase;
    return slotBase + DecodeOffset(c, bits, len, pos, slotBase);
}

QEL_CODER_INLINE uint32_t TTLZDecoder::DecodeOffset(ArithmeticDecoder::Local& c, uint32_t bits, uint32_t len,
                                                   uint32_t pos, uint32_t slotBase) {
    uint32_t hi = 0;
    uint32_t e = slotBase;
    uint32_t g = bits;
    if (bits > 8) {
        hi = c.DecodeDirectBits(bits - 8);
        e = slotBase + (hi << 8);
        g = 8;
    }
    if (pos <= e) return hi << 8;
    const uint32_t end = e + (1u << g) < pos ? e + (1u << g) : pos;
    const uint32_t n = end - e;
    const uint32_t first = history->Behind(historyIndex, e + 1);
    // The copy's source among the candidates, while they are weighed.
    window->Prefetch(e, n);
    uint8_t w[SourceHistory::MaxCandidates];
    const uint32_t total = history->Weigh(first, n, len, w);
    if (total == 0) return hi << 8;
    const uint32_t t = c.GetCumFreq(total);
    uint32_t cumHigh;
    uint32_t weight;
    const uint32_t k = SourceHistory::Locate(w, n, t, cumHigh, weight);
    c.Decode(cumHigh - weight, cumHigh, total);
    return (hi << 8) + k;
}
