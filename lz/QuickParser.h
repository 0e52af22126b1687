#pragma once
// The greedy parser of quick mode: at every coding position, the hash
// finder's match (at least 10 bytes, extended byte by byte up to 252 or the end
// of the input), or a literal. Every covered position still enters the hash
// table. Follows the parser contract of lz/LzParser.h.
#include <cstdint>

#include "core/Streams.h"
#include "lz/HashFinder.h"
#include "lz/InputWindow.h"
#include "lz/LzParameters.h"
#include "lz/LzParser.h"

class QuickParser {
public:
    QuickParser(TTInStream* input, uint32_t coverage, uint32_t size, uint32_t maxLength, LzWorkspace* space = nullptr);
    QuickParser(const QuickParser&) = delete;
    QuickParser& operator=(const QuickParser&) = delete;

    // The choice for the current coding position (length 1: literal).
    LzChoice Next();
    LzChoice Decide() { return Next(); }
    // Consumes n positions; each one after the first is entered into the table.
    void Advance(uint32_t n);
    uint8_t CodingByte(int32_t k) const { return window.ByteAt(k); }

    uint32_t Consumed() const { return consumed; }

private:
    InputWindow window;
    HashFinder finder;
    uint32_t maxLength;
    uint32_t size;
    uint32_t consumed = 0;
    LzChoice last{1, 0};
};
