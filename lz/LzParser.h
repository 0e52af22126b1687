#pragma once
// What a parser hands to the LZ symbol coder, and the contract every parser
// of the encoder fulfils.
//
// A parser decides, once per coded symbol, what to code at the coding
// position: a literal (length 1) or a match of length 2..252 whose source
// starts distance + 1 bytes before the coding position. Whether a match is
// coded as a repeat match (its distance is one of the four recent distances
// of the coding state's repeatRing) or with a new distance is decided by the
// symbol coder, not by the parser.
//
// Parser contract (TTLZEncoder calls these without virtual dispatch; the
// encoder's coding loop is a template over the parser type):
//
//   LzChoice Decide();
//       The choice for the coding position. Every match returned must be
//       maximal at its distance (the longest there, or 252 bytes, or reaching
//       the end of the input) and use the most recent occurrence of its
//       string, have distance < coverage and distance < coding position, and
//       pass LzParameters::FilterShortMatch. The distance of a literal is
//       meaningless.
//   void Advance(uint32_t n);
//       The coder consumed n positions (the length just coded).
//   uint8_t CodingByte(int32_t k) const;
//       The byte at coding position + k, for -(coverage + 1) <= k < 252
//       (k = 0 is the byte a literal codes, k = len - 1 the last byte of a
//       match, k = len - distance - 1 the byte after the match source).
//
// QuickParser (lz/QuickParser.h) is the parser of quick mode; the look-ahead
// parser of normal and maximize modes follows the same contract.
#include <cstdint>

struct LzChoice {
    uint32_t length;    // 1: literal; 2..252: match
    uint32_t distance;  // 0-based; meaningful for matches only
};
