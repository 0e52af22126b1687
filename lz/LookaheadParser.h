#pragma once
// The parser of normal and maximize modes.
//
// It runs the match trie up to 300 positions ahead of the coder. For every
// analysed position it stores in the CandidateRing the longest match (trie
// matches of the full 32-byte key are extended by direct comparison) and, when
// they are much closer, the matches one and two bytes shorter. Decide weighs
// the coding position's candidates against the encoder's four repeat
// distances and against what the next positions offer: it prefers short and
// repeat distances, and codes a literal when a better match starts one byte
// later.
//
// Every match Decide returns is maximal at its distance (the trie, the
// extension and RepeatLength all measure up to the first difference, 252
// bytes or the end of the input) and uses the most recent occurrence of its
// string. Follows the parser contract of lz/LzParser.h.
#include <cstdint>

#include "core/Streams.h"
#include "lz/CandidateRing.h"
#include "lz/InputWindow.h"
#include "lz/LzCodingState.h"
#include "lz/LzParser.h"
#include "lz/MatchTrie.h"

class LookaheadParser {
public:
    static constexpr uint32_t Horizon = CandidateRing::SlotCount;

    // Builds the window (look-ahead 252) and the trie (key length 32, or 252
    // in maximize mode), then analyses the first 300 positions into ring.
    // coding is the encoder's state, whose repeat distances Decide weighs.
    // Both must outlive the parser. The window and trie take their blocks
    // from space when there is one.
    LookaheadParser(TTInStream* input, uint32_t coverage, uint32_t size, uint32_t maxLength, uint32_t keyLength,
                    const LzCodingState& coding, CandidateRing& ring, LzWorkspace* space = nullptr);
    LookaheadParser(const LookaheadParser&) = delete;
    LookaheadParser& operator=(const LookaheadParser&) = delete;

    // Analyses up to n more positions, never beyond the end of the input.
    void Analyze(uint32_t n);
    // The choice for the coding position (length 1: literal).
    LzChoice Decide();
    // The coder consumed n positions.
    void Advance(uint32_t n);
    // The byte at coding position + k.
    uint8_t CodingByte(int32_t k) const { return window.ByteAt(k - static_cast<int32_t>(ahead)); }

    struct Repeat {
        uint32_t length;  // 0 when no repeat distance reaches back far enough
        uint32_t index;   // index into the coding state's repeatRing
    };
    // The longest match at coding position + off among the four repeat
    // distances; ties go to the more recent distance.
    Repeat RepeatLength(uint32_t off) const;

    // The slot of the coding position (tests and diagnostics).
    const CandidateRing::Slot& CodingSlot() const { return candidates.slots[codingSlot]; }
    uint32_t CodingPosition() const { return analysed - ahead; }
    uint32_t Ahead() const { return ahead; }

private:
    const CandidateRing::Candidate& Pref(uint32_t t) const {
        uint32_t s = codingSlot + t;
        while (s >= Horizon) s -= Horizon;
        return candidates.slots[s].Preferred();
    }

    // How old a repeat distance is: 3 the most recent, 0 the oldest.
    uint32_t Age(uint32_t index) const { return (index - coding.ri) & 3; }

    const LzCodingState& coding;
    CandidateRing& candidates;
    InputWindow window;
    MatchTrie trie;
    uint32_t size;
    uint32_t maxLength;
    uint32_t keyLength;  // of the trie
    bool extend;         // whole-key trie matches are extended (key shorter than 252)
    uint32_t analysed = 0;
    uint32_t ahead = 0;
    uint32_t analysisSlot = 0;
    uint32_t codingSlot = 0;
    LzChoice last{1, 0};
};
