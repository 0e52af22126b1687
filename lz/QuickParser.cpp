#include "lz/QuickParser.h"

QuickParser::QuickParser(TTInStream* input, uint32_t coverage, uint32_t total, uint32_t maxLen, LzWorkspace* space)
    : window(input, total, LzParameters::MaxMatch, coverage, space),
      finder(window, coverage, space),
      maxLength(maxLen),
      size(total) {}

LzChoice QuickParser::Next() {
    LzChoice c = finder.FindAndInsert();
    c.length = LzParameters::FilterShortMatch(c.length, c.distance);
    if (c.length == HashFinder::HashLength) {
        // Extend at the same distance. Source and current bytes lie within
        // lookAhead bytes of their ring indices, so the mirror tail serves
        // both without wrapping.
        const uint8_t* data = window.Data();
        const uint32_t ring = window.RingSize();
        const uint32_t cur = window.Cur();
        const uint8_t* here = data + cur;
        const uint8_t* src = data + (ring + cur - c.distance - 1) % ring;
        uint32_t len = c.length;
        while (len < maxLength && consumed + len < size && src[len] == here[len]) ++len;
        c.length = len;
    }
    last = c;
    return c;
}

void QuickParser::Advance(uint32_t n) {
    consumed += n;
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) finder.FindAndInsert();
        finder.RemoveOld();
        window.Advance();
    }
}
