#pragma once
// The LZ encoder of methods 2, 3, 4 and 9.
//
// A parser decides, symbol by symbol, between a literal and a match (see
// lz/LzParser.h); this class turns every decision into the symbols of the LZ
// bitstream. The stream has no header and no end marker: the decoded lengths
// add up to the item's size, which the decoder knows.
//
// Symbol sequence per decision (model <- bit):
//   literal      matchFlag <- 0, literal[literalContext] codes the byte
//   repeat match matchFlag <- 1, repeatFlag <- 0, then the rank g of the
//                distance among the four recent ones (0 most recent):
//                after a match shorter than 252 repeatAfterMatch codes g - 1
//                (g is never 0 there), otherwise repeatZero[state] <- g != 0
//                and repeatAfterLiteral codes g - 1 if g != 0; the length
//                with length[0] (minimum 2)
//   new distance matchFlag <- 1, repeatFlag <- 1, classTree codes the class
//                j among ActiveClasses(pos), the length with length[1 + j]
//                (minimum minLength[j]), the slot in one of two parts
//                (partFlag[j] once the second part is reachable), then the
//                offset in the slot: raw bits above the low 8, the low bits
//                weighted by the SourceHistory
// The parser is chosen by LzModes::quick; the symbol coding is the same for
// every parser.
#include <cstdint>
#include <memory>

#include "coder/ArithmeticCoder.h"
#include "coder/Coding.h"
#include "core/Streams.h"
#include "lz/CandidateRing.h"
#include "lz/LookaheadParser.h"
#include "lz/LzCodingState.h"
#include "lz/LzModels.h"
#include "lz/LzParameters.h"
#include "lz/LzParser.h"
#include "lz/LzWorkspace.h"
#include "lz/QuickParser.h"
#include "lz/SourceHistory.h"

class TTLZEncoder : public TTEncoder {
public:
    // Reads the first window of input. The look-ahead parser keeps its
    // candidates in ring, which the caller carries from one encoder to the
    // next (see lz/CandidateRing.h) and which must outlive the encoder; the
    // second form uses a fresh ring of its own. The big blocks come from
    // space when there is one (see lz/LzWorkspace.h). A dictionary size the
    // engine does not know raises "Bad Dict Size"; allocation failure raises
    // TTMemoryException.
    TTLZEncoder(TTInStream* input, uint32_t total, TTOutStream* output, const LzModes& modes, CandidateRing& ring,
                LzWorkspace* space = nullptr)
        : TTLZEncoder(input, total, output, modes, &ring, space) {}
    TTLZEncoder(TTInStream* input, uint32_t total, TTOutStream* output, const LzModes& modes)
        : TTLZEncoder(input, total, output, modes, nullptr, nullptr) {}
    // Frees models, history and parser, then writes the closing bits.
    ~TTLZEncoder() noexcept(false) override;

    void Code() override;

    // Matches the parser chose that could not be coded and went out as
    // literals instead. Always 0 for a parser that keeps the contract of
    // lz/LzParser.h; tests check it.
    uint32_t Rejected() const { return rejected; }

private:
    // ring null: a fresh one of the encoder's own.
    TTLZEncoder(TTInStream* input, uint32_t total, TTOutStream* output, const LzModes& modes, CandidateRing* ring,
                LzWorkspace* space);

    // The coding loop, one instance per parser type.
    template <class Parser>
    void CodeWith(Parser& parser);

    // True when the choice can be coded as a match at pos; anything else is
    // coded as a literal, so the stream stays decodable whatever the parser
    // hands over.
    bool Codable(const LzChoice& c, uint32_t pos, int repeat) const;

    void CodeRepeat(uint32_t i, uint32_t len);
    void CodeNewDistance(uint32_t dist, uint32_t len, uint32_t pos);
    void CodeOffset(uint32_t f, uint32_t bits, uint32_t len, uint32_t pos, uint32_t slotBase);

    const LzTables& tables;
    const uint32_t minMatch;  // of the method
    LzCodingState coding;
    std::unique_ptr<CandidateRing> ownRing;  // the second constructor's
    // Destroyed after the parser, history and models; its destructor writes
    // the closing bits.
    ArithmeticEncoder coder;
    uint32_t size;
    // Exactly one parser exists: the quick one with -mq, else the look-ahead one.
    std::unique_ptr<QuickParser> quickParser;
    std::unique_ptr<LookaheadParser> lookaheadParser;
    std::unique_ptr<SourceHistory> history;
    std::unique_ptr<LzModelSet> models;
    uint32_t historyIndex = 0;  // processed modulo the history size
    uint32_t rejected = 0;
};
