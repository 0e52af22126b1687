#pragma once
// Text engine of methods 5 and 6: a bitwise context model. Each byte is coded
// as eight binary decisions, most significant bit first. The context of a
// decision is up to N - 1 preceding bytes plus the bits of the current byte
// already coded (the "partial byte", those bits followed by a single 1 bit
// marking their end, so 0x80 before the first decision).
//
// Contexts live in a hash table of M four-byte entries {check, counts}:
// indexHash selects the entry, checkHash (mod 51233) tells whether the entry
// belongs to this context. When the longest context is not in the table the
// lookup drops its oldest bytes one at a time until an entry matches (order
// 0 is used regardless), and after coding the bit the two shortest missing
// contexts are created with counts derived from the one found.
//
// The probability of a decision is not taken from the pair of counts
// directly but from a second, adaptive table indexed by (zeros, ones, order,
// bit position), which learns what each count pair really predicts.
//
// Invariants the decoder's safety rests on, whatever bits it is fed:
//   - zeros + ones <= 56 in every context entry, so its word of counts is
//     below kTextCountWords and state indices stay in the state table;
//   - 1 <= zeroCount < total <= 8190 in every state entry, so both decisions
//     keep a non-empty interval for the arithmetic coder;
//   - indexHash < M and every path entry < M.
#include <cstddef>
#include <cstdint>

#include "coder/ArithmeticCoder.h"
#include "core/Buffers.h"
#include "core/PageBlock.h"

// The mark of a function compiled for processors with AVX2, BMI1/2, LZCNT
// and POPCNT (shifts by a register count and bit counts one instruction
// each), where the compiler can do so; the build itself assumes only SSE2.
// Such a function runs only where TTTextModel::HasWideForms() says so.
#if defined(__GNUC__) && defined(__x86_64__)
#define QEL_TEXT_WIDE_FORM __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
#else
#define QEL_TEXT_WIDE_FORM
#endif

// The zeros and ones seen in a context (zeros + ones <= 56) as one word:
// the smaller count in the high byte, the larger in the low six bits and,
// in bit 6, whether the zeros are the smaller. Added to the row of a
// decision's order and bit position it is the decision's state cell (see
// TTTextModel::StateRow). The cells of the contexts seen mostly one way,
// which most decisions use, then lie in the first few runs of a row
// whichever way they lean, so that the cells in use fit the first-level
// cache; with the counts as two plain bytes they were spread over a line
// for every count of ones.
constexpr uint32_t PackCounts(uint32_t zeros, uint32_t ones) {
    return zeros < ones ? zeros << 8 | 0x40 | ones : ones << 8 | zeros;
}
// Words of counts are below this (the smaller count is at most 28).
constexpr uint32_t kTextCountWords = 29 * 256;

// One context of the hash table.
struct TextContext {
    uint16_t check;   // check hash of the context owning the entry
    uint16_t counts;  // zeros and ones seen in this context (PackCounts)

    uint32_t Zeros() const { return counts & 0x40 ? counts >> 8 : counts & 0x3F; }
    uint32_t Ones() const { return counts & 0x40 ? counts & 0x3F : counts >> 8; }
};

// One cell of the adaptive probability table: P(bit = 0) = zeroCount / total.
struct TextState {
    uint16_t zeroCount;
    uint16_t total;
};

constexpr uint32_t kTextCheckModulus = 51233;
// The two history sizes, of method 5 and of method 6.
constexpr uint32_t kTextMaxHistory = 6;
constexpr uint32_t kTextSoundHistory = 3;
// Context counts are halved when their sum reaches this value.
constexpr uint32_t kTextCountLimit = 57;
// State totals above this are halved.
constexpr uint32_t kTextTotalLimit = 8190;
// Bytes between two aging passes over the context table.
constexpr uint32_t kTextAgePeriod = 65536;

// The engine parameters, given to each model when it is built.
struct TextParameters {
    uint32_t historySize;  // N: the ring of the last bytes; contexts hold up to N - 1
    uint32_t tableSize;    // M: context table entries, modulus of the index hash

    // Method 5 with the given memory setting (4, 10, 16 or 32 MB); any other
    // value raises TTExceptionMessage "Bad Mem (m5) dictSize".
    static TextParameters ForMemory(uint32_t megabytes);
    // Method 6: order 2 contexts over sound differences, small table.
    static TextParameters ForSound();
};

// 2, 3, 5, 9, 17, 33, 36, 39, ...: doubling up to 33, then +10 %, capped at
// 8180. Seeds the state table for count pairs with one side 0.
uint32_t GrowthCount(uint32_t n);

// Counts one decision in a state cell, halving near the coder's total limit.
// The bit is added without a branch: it is as hard to predict as the data.
inline void CountStateBit(TextState& s, uint32_t bit) {
    s.total = static_cast<uint16_t>(s.total + 1);
    s.zeroCount = static_cast<uint16_t>(s.zeroCount + (bit ^ 1u));
    if (s.total > kTextTotalLimit) {
        s.total = static_cast<uint16_t>((s.total + 1) >> 1);
        s.zeroCount = static_cast<uint16_t>((s.zeroCount + 1) >> 1);
    }
}

class TTTextModel {
public:
    // Builds the tables for parameters (TTMemoryException when they cannot
    // be allocated).
    explicit TTTextModel(const TextParameters& parameters);
    TTTextModel(const TTTextModel&) = delete;
    TTTextModel& operator=(const TTTextModel&) = delete;

    // Code one byte through coder. next and after are the two bytes that
    // follow x, when the encoder knows them: the context entries of after
    // are requested ahead (they change no result).
    void EncodeByte(ArithmeticEncoder& coder, uint8_t x, uint8_t next = 0, uint8_t after = 0);
    // EncodeByte in three passes. ChooseCells, the context pass, writes the
    // byte's eight decisions at cells, each the index of the state cell it
    // is coded with plus the bit (as kCellBit), and returns their end. No
    // context work reads the state table, so the state pass, PrepareCells,
    // can run later over a whole run of decisions: it counts each in its
    // cell and writes it prepared (ArithmeticEncoder::PrepareBit) at
    // decisions. Both passes over the same decisions in order, then
    // EncodePrepared of the result before the stream ends, give EncodeByte's
    // bytes.
    static constexpr uint32_t kCellBit = 1u << 31;
    uint32_t* ChooseCells(uint32_t* cells, uint8_t x, uint8_t next = 0, uint8_t after = 0);
    void PrepareCells(const uint32_t* cells, size_t count, uint64_t* decisions);
    // Decodes count bytes through coder into out, each followed by Age. The
    // coder's registers are copied into the loop's frame once for the run.
    void DecodeBytes(ArithmeticDecoder& coder, TTOutBuffer& out, uint32_t count);
    // Whether DecodeBytes and ChooseCells code through their forms for newer
    // processors (QEL_TEXT_WIDE_FORM; the same results), and the encoder's
    // run of the coder with them: on where the processor and the build have
    // them. Tests turn it off to code through the other forms too.
    bool WideForms() const { return wideForms; }
    void UseWideForms(bool on) { wideForms = on && HasWideForms(); }
    static bool HasWideForms();
    // Called after each byte: every kTextAgePeriod bytes the well-used
    // contexts have their counts halved so that they can adapt again.
    void Age() {
        if ((++byteCount & (kTextAgePeriod - 1)) == 0) AgePass();
    }

    uint32_t HistorySize() const { return historySize; }
    uint32_t TableSize() const { return tableSize; }
    TextContext* ContextTable() { return contextTable; }
    const TextState* StateTable() const { return stateTable; }
    uint32_t StateCount() const { return StateCells(historySize); }
    // The cell of count pair (zeros, ones), zeros + ones <= 56, at a context
    // order and bit position.
    const TextState& StateAt(uint32_t zeros, uint32_t ones, uint32_t order, uint32_t bitIndex) const {
        return stateTable[StateRow(order * 8 + bitIndex) + PackCounts(zeros, ones)];
    }

    // The state table is indexed by a context entry's word of counts plus an
    // offset per (order, bit position): no arithmetic lies on the way from
    // the entry to the cell the coder waits for. The rows of two
    // consecutive bit positions share each run of 256 cells, 128 cells
    // apart (the low byte of a word is below 121).
    static constexpr uint32_t kStateGroupCells = kTextCountWords;
    static constexpr uint32_t StateCells(uint32_t historySize) { return historySize * 4 * kStateGroupCells; }
    // row = order * 8 + bit position.
    static constexpr uint32_t StateRow(uint32_t row) { return (row >> 1) * kStateGroupCells + (row & 1) * 128; }

private:
    // One byte, eight decisions; the encoder's and decoder's loops are the
    // same but for where each bit comes from and for the state cells, which
    // the decoder codes through at once and the encoder records (ChooseCells).
    // x is the byte to encode, following the byte after it and later the
    // one after that (the decoder ignores all three).
    template <uint32_t kN, bool kDecoding, class Coder>
    uint8_t CodeByte(Coder& coder, uint32_t x, uint32_t following, uint32_t later);
    // The hashes of the contexts that end with x, from those of the contexts
    // before it (into the same arrays, or into the next ones).
    template <uint32_t kN>
    void StepHashes(const uint32_t* index, const uint32_t* check, uint32_t x, uint32_t* nextIndex,
                    uint32_t* nextCheck) const;
    // a mod M without a division (a < 2^32).
    uint32_t ReduceIndex(uint32_t a) const;
    // The index hash of the context that appends byte x to the one of index
    // (index + x <= M + 255).
    uint32_t StepIndex(uint32_t index, uint32_t x) const;
    // DecodeBytes and ChooseCells compiled as QEL_TEXT_WIDE_FORM: the same
    // code, with shifts by a register count and leading-zero counts one
    // instruction each. They are taken where the processor has those
    // features.
    void DecodeBytesWide(ArithmeticDecoder& coder, TTOutBuffer& out, uint32_t count);
    uint32_t* ChooseCellsWide(uint32_t* cells, uint8_t x, uint8_t next, uint8_t after);
    // The bodies both forms inline, for one history size: ChooseCells of
    // one byte, and DecodeBytes.
    template <uint32_t kN>
    uint32_t* ChooseByte(uint32_t* cells, uint8_t x, uint8_t next, uint8_t after);
    template <uint32_t kN>
    void DecodeLoop(ArithmeticDecoder& coder, TTOutBuffer& out, uint32_t count);
    // The halving of Age over the whole context table.
    void AgePass();

    uint32_t historySize;  // N
    uint32_t tableSize;    // M
    uint64_t tableInverse; // 2^64 / M rounded up, for ReduceIndex
    uint32_t byteCount = 0;
    bool wideForms;  // see WideForms
    // Both tables in one block: the state table from its start, at a 2 MB
    // boundary, the context table right after it (see the constructor).
    TTPageBlock memory;
    TextContext* contextTable;
    TextState* stateTable;

    // Whole bytes in the context the next decision starts from (< N): one
    // more after each byte up to N - 1, fewer after a lookup falls back,
    // more again as missing contexts are created.
    uint32_t contextOrder = 0;
    // The two hashes of the context of the last k whole bytes, k < N; only
    // those up to the current order are meaningful. The partial byte is
    // added per decision.
    uint32_t baseIndex[kTextMaxHistory] = {};  // < M
    uint32_t baseCheck[kTextMaxHistory] = {};  // < kTextCheckModulus
};
