#include "methods/TextModel.h"

#include "coder/ArithmeticCoder.h"
#include "core/Exceptions.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The aging pass also has an AVX2 form, and the decoder and the encoder's
// context pass forms for processors with AVX2, BMI1/2 and LZCNT
// (QEL_TEXT_WIDE_FORM), each chosen at run time where the processor has it;
// the build itself assumes only SSE2.
#if defined(__GNUC__) && defined(__x86_64__)
#define QEL_TEXT_X86_FORMS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#if defined(__GNUC__)
#define QEL_PREFETCH(address) __builtin_prefetch(address)
#else
#define QEL_PREFETCH(address) ((void)(address))
#endif

namespace {

constexpr uint32_t kSoundTableSize = 710123;

// The multiplier of the index hash (see StepIndex).
constexpr uint32_t kIndexHashBase = 314;

// Entries allocated past the table's end, never used: the requests ahead
// skip reducing an index by M, so an index of a context near the end may
// point past it, by up to 255 entries plus, for the next byte's first
// probe, seven steps of the index hash's base.
constexpr uint32_t kPrefetchSlack = 2560;
static_assert(kPrefetchSlack >= 256 + 7 * kIndexHashBase);

// The partial bytes of the first four decisions of a byte, decision by
// decision, then 1, where the run of the last four decisions after the
// upper bits 0000 starts.
constexpr uint32_t kEarlyPartials[] = {0x80, 0x40, 0xC0, 0x20, 0x60, 0xA0, 0xE0, 0x10,
                                       0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x01};

#if defined(QEL_TEXT_X86_FORMS)
// The aging pass over the entries [0, count) eight at a time, as 32-bit
// words (check in the low half, the word of counts in the high one: the
// larger count in bits 16 to 21, whether the zeros are the smaller in bit
// 22, the smaller count from bit 24); returns how many entries it covered,
// a multiple of 8. A group with nothing to halve is not written back, so
// its cache line stays clean.
__attribute__((target("avx2"))) uint32_t AgeEightAtATime(TextContext* table, uint32_t count) {
    const __m256i largerMask = _mm256_set1_epi32(0x3F);
    const __m256i smallerIsZeros = _mm256_set1_epi32(0x40 << 16);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i ten = _mm256_set1_epi32(10);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* group = reinterpret_cast<__m256i*>(table + i);
        const __m256i w = _mm256_loadu_si256(group);
        const __m256i larger = _mm256_and_si256(_mm256_srli_epi32(w, 16), largerMask);
        const __m256i smaller = _mm256_srli_epi32(w, 24);
        // Due: both counts above 1 (so the smaller is) and their sum above 10.
        const __m256i due = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(smaller, larger), ten),
                                             _mm256_cmpgt_epi32(smaller, one));
        if (_mm256_testz_si256(due, due)) continue;
        const __m256i largerHalf = _mm256_srli_epi32(larger, 1);
        const __m256i smallerHalf = _mm256_srli_epi32(smaller, 1);
        // Counts that become equal are kept with the flag clear.
        const __m256i equal = _mm256_cmpeq_epi32(_mm256_sub_epi32(larger, largerHalf),
                                                 _mm256_sub_epi32(smaller, smallerHalf));
        const __m256i cut = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(largerHalf, 16), _mm256_slli_epi32(smallerHalf, 24)),
            _mm256_and_si256(equal, _mm256_and_si256(w, smallerIsZeros)));
        _mm256_storeu_si256(group, _mm256_sub_epi32(w, _mm256_and_si256(cut, due)));
    }
    return i;
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

// Every decision loads a state cell and probes the context table at random
// places megabytes apart; with small pages most of those loads also miss
// the address translation caches. Both tables share one block backed by
// large pages where the system allows: the state table starts at a
// large-page boundary, so its cells lie in one large page (it is smaller
// than one), and the context table follows.
constexpr size_t kLargePage = size_t{2} << 20;

constexpr size_t StateBytes(const TextParameters& parameters) {
    return static_cast<size_t>(TTTextModel::StateCells(parameters.historySize)) * sizeof(TextState);
}

size_t ContextBytes(const TextParameters& parameters) {
    return (static_cast<size_t>(parameters.tableSize) + kPrefetchSlack) * sizeof(TextContext);
}

}  // namespace

TextParameters TextParameters::ForMemory(uint32_t megabytes) {
    uint32_t m;
    switch (megabytes) {
    case 4: m = 710123; break;
    case 10: m = 2210123; break;
    case 16: m = 3610123; break;
    case 32: m = 7810123; break;
    default: throw TTExceptionMessage("Bad Mem (m5) dictSize");
    }
    return {kTextMaxHistory, m};
}

TextParameters TextParameters::ForSound() { return {kTextSoundHistory, kSoundTableSize}; }

uint32_t GrowthCount(uint32_t n) {
    uint32_t value = 2;
    for (uint32_t i = 0; i < n; ++i) value = value <= 32 ? 2 * value - 1 : value + value / 10;
    return value < 8180 ? value : 8180;
}

bool TTTextModel::HasWideForms() {
#if defined(QEL_TEXT_X86_FORMS)
    __builtin_cpu_init();
    // LZCNT is bit 5 of ECX in the extended features (not every compiler's
    // __builtin_cpu_supports knows its name).
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool lzcnt = __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 5)) != 0;
    return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

TTTextModel::TTTextModel(const TextParameters& parameters)
    : historySize(parameters.historySize),
      tableSize(parameters.tableSize),
      tableInverse(~uint64_t{0} / parameters.tableSize + 1),
      wideForms(HasWideForms()),
      memory(StateBytes(parameters) + ContextBytes(parameters), kLargePage),
      contextTable(reinterpret_cast<TextContext*>(memory.Get() + StateBytes(parameters))),
      stateTable(reinterpret_cast<TextState*>(memory.Get())) {
    // CodeByte has a form for each of the two history sizes only (the
    // context table's place is worked out from the size).
    if (historySize != kTextMaxHistory && historySize != kTextSoundHistory)
        throw TTExceptionMessage("Bad text history size");
    const uint32_t n = historySize;
    // The context table starts all zero (the block is zero-filled): no
    // context seen, counts (0, 0).
    static_assert(PackCounts(0, 0) == 0);
    for (uint32_t z = 0; z < 57; ++z) {
        for (uint32_t o = 0; z + o < kTextCountLimit; ++o) {
            TextState s;
            if (z == 0) {
                s = {1, static_cast<uint16_t>(1 + GrowthCount(o))};
            } else if (o == 0) {
                uint32_t g = GrowthCount(z);
                s = {static_cast<uint16_t>(g), static_cast<uint16_t>(g + 1)};
            } else {
                s = {static_cast<uint16_t>(2 * z), static_cast<uint16_t>(2 * z + 2 * o)};
            }
            for (uint32_t row = 0; row < n * 8; ++row) stateTable[StateRow(row) + PackCounts(z, o)] = s;
        }
    }
}

namespace {
// What a decision does to a context's counts, by its word of counts
// (PackCounts) and the bit: the counts after the bit, halved together when
// they reach kTextCountLimit, and the counts of a missing context created
// from those. A context seen only one way is copied; otherwise its counts
// are damped so the new context starts uncertain.
// Looked up rather than worked out: the words' two counts are in the order
// of their size, not of the bit.
struct CountStep {
    uint16_t next[2] = {};
    uint16_t created[2] = {};
};
struct CountSteps {
    CountStep step[kTextCountWords];
    constexpr CountSteps() : step() {
        for (uint32_t z = 0; z < kTextCountLimit; ++z) {
            for (uint32_t o = 0; z + o < kTextCountLimit; ++o) {
                CountStep& s = step[PackCounts(z, o)];
                for (uint32_t bit = 0; bit < 2; ++bit) {
                    uint32_t z2 = z + (bit ^ 1u);
                    uint32_t o2 = o + bit;
                    if (z2 + o2 == kTextCountLimit) {
                        z2 >>= 1;
                        o2 >>= 1;
                    }
                    s.next[bit] = static_cast<uint16_t>(PackCounts(z2, o2));
                    const uint32_t counts[2] = {z2, o2};
                    const uint32_t other = counts[bit ^ 1u];
                    uint32_t created[2] = {z2, o2};
                    if (other != 0) {
                        created[bit] = counts[bit] / 6 + 1;
                        created[bit ^ 1u] = other >> 3;
                    }
                    s.created[bit] = static_cast<uint16_t>(PackCounts(created[0], created[1]));
                }
            }
        }
    }
};
constexpr CountSteps kCountSteps;
}  // namespace

inline uint32_t TTTextModel::ReduceIndex(uint32_t a) const {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    // The fraction a / M in 64 bits, times M, leaves a mod M in the upper
    // half of the product: exact for every 32-bit a and M.
    const uint64_t fraction = tableInverse * a;
    return static_cast<uint32_t>((static_cast<Wide>(fraction) * tableSize) >> 64);
#else
    return a % tableSize;
#endif
}

inline uint32_t TTTextModel::StepIndex(uint32_t index, uint32_t x) const {
    // Every older contribution is multiplied by the base. (M + 255) * 314 +
    // 2718 stays below 2^32 for every table size, so index + x may pass M
    // by up to 255 (the decoder's requests ahead add the candidate's upper
    // bits to the index first).
    return ReduceIndex((index + x) * kIndexHashBase + 2718);
}

template <uint32_t kN>
inline void TTTextModel::StepHashes(const uint32_t* index, const uint32_t* check, uint32_t x, uint32_t* nextIndex,
                                    uint32_t* nextCheck) const {
    // Appending x to the context of k - 1 bytes gives the one of k bytes.
    for (uint32_t k = kN - 1; k > 0; --k) {
        nextIndex[k] = StepIndex(index[k - 1], x);
        nextCheck[k] = ((check[k - 1] + x) * 271 + 3141) % kTextCheckModulus;
    }
    nextIndex[0] = 0;
    nextCheck[0] = 0;
}

template <uint32_t kN, bool kDecoding, class Coder>
QEL_CODER_INLINE uint8_t TTTextModel::CodeByte(Coder& coder, uint32_t x, uint32_t following, uint32_t later) {
    // N is a constant of each form: its loops unroll, and the context table,
    // at a fixed distance after the state table, needs no register of its own.
    constexpr uint32_t n = kN;
    const uint32_t m = tableSize;
    TextState* const states = stateTable;
    TextContext* const table = reinterpret_cast<TextContext*>(reinterpret_cast<unsigned char*>(states) +
                                                              StateBytes(TextParameters{kN, 0}));
    // partial < 256 < M, so one conditional subtraction reduces a sum.
    const auto indexAt = [&](uint32_t k, uint32_t partial) {
        const uint32_t index = baseIndex[k] + partial;
        return index >= m ? index - m : index;
    };
    // Requests ahead skip that reduction (see kPrefetchSlack): a context
    // near the table's end then asks for a line it does not use, once in a
    // long while, and each request costs a few instructions less.
    const auto aheadAt = [&](uint32_t k, uint32_t partial) { return &table[baseIndex[k] + partial]; };
    const auto checkAt = [&](uint32_t k, uint32_t partial) {
        const uint32_t check = baseCheck[k] + partial;
        return check >= kTextCheckModulus ? check - kTextCheckModulus : check;
    };
    uint32_t order = contextOrder;
    uint32_t partial = 0x80;
    // The next byte's contexts, whose entries are requested now.
    // (Past N they stay 0, as baseIndex and baseCheck do, so that they can
    // be copied whole.)
    uint32_t nextIndex[kTextMaxHistory] = {};
    uint32_t nextCheck[kTextMaxHistory] = {};
    if constexpr (kDecoding) {
        // The decoder does not know which of the 256 entries of a context
        // this byte will use: it asks for all the cache lines of the two
        // longest contexts (the probes start there and fall back).
        // The lines come in the order the decisions need them: the entries
        // of the first four decisions are the multiples of 16, the first
        // decision's in the middle; the last four decisions use the 15
        // entries after one of those, whose ends are asked for last.
        // (Two loops, so that the choice is one branch, not one a line.)
        if (order > 1) {
            const TextContext* const longest = &table[baseIndex[order]];
            const TextContext* const shorter = &table[baseIndex[order - 1]];
            for (const uint32_t p : kEarlyPartials) {
                QEL_PREFETCH(longest + p);
                QEL_PREFETCH(shorter + p);
            }
            for (uint32_t p = 15; p < 256; p += 16) {
                QEL_PREFETCH(longest + p);
                QEL_PREFETCH(shorter + p);
            }
        } else if (order > 0) {
            const TextContext* const longest = &table[baseIndex[order]];
            for (const uint32_t p : kEarlyPartials) QEL_PREFETCH(longest + p);
            for (uint32_t p = 15; p < 256; p += 16) QEL_PREFETCH(longest + p);
        }
    } else {
        // The encoder knows this byte and the two after it: the hashes of
        // the next byte's contexts are taken now, and the entries the eight
        // decisions of the byte after it can probe, at every order it can
        // start from or fall back to, are requested two bytes ahead (one
        // byte, about eight decisions, was too little time for many lines to
        // come from memory; three was no better). The first four decisions
        // use one entry each; the last four lie within 15 entries after the
        // upper four bits, at most two cache lines, the ends of that run.
        StepHashes<kN>(baseIndex, baseCheck, x, nextIndex, nextCheck);
        uint32_t laterIndex[kTextMaxHistory];
        for (uint32_t k = n - 1; k > 0; --k) laterIndex[k] = StepIndex(nextIndex[k - 1], following);
        laterIndex[0] = 0;
        const uint32_t high = later & 0xF0;
        const uint32_t partials[6] = {0x80, (later & 0x80) | 0x40, (later & 0xC0) | 0x20,
                                      (later & 0xE0) | 0x10, high | 0x01, high | 0x0F};
        // Always N - 1 rounds, the orders above the highest that byte can
        // start from (two more than this one) repeating it, so that the
        // loop's end is predicted.
        const uint32_t top = order + 2 < n ? order + 2 : n - 1;
        for (uint32_t k = 1; k < n; ++k) {
            const TextContext* const row = &table[laterIndex[k < top ? k : top]];
            for (const uint32_t p : partials) QEL_PREFETCH(row + p);
        }
    }
    for (uint32_t bitIndex = 0; bitIndex < 8; ++bitIndex) {
        const uint32_t mask = 0x80u >> bitIndex;
        // The probes below are one random access each into a table far
        // larger than the caches, and each waits for the one before. The
        // encoder has asked for their entries two bytes ahead; the decoder has
        // the lines of the two longest contexts asked for as the byte began
        // and the next decision's entries asked for below. Asking for every
        // shorter context's entry at each decision as well cost the decoder
        // more than the fall-backs it sped up.

        // Find the longest context in the table, dropping the oldest byte
        // at each miss and keeping the contexts that were missing, longest
        // first. At order 0 the entry is used even when it belongs to
        // another context; the update then takes it over.
        uint32_t index = indexAt(order, partial);
        uint32_t check = checkAt(order, partial);
        uint32_t pathIndex[kTextMaxHistory];
        uint32_t pathCheck[kTextMaxHistory];
        uint32_t pathCount = 0;
        // The first probe is tested apart from the fall-backs, so that
        // whether a decision falls back at all and how far are two branches
        // the processor predicts each on its own.
        if (order > 0 && table[index].check != check) {
            do {
                pathIndex[pathCount] = index;
                pathCheck[pathCount] = check;
                ++pathCount;
                --order;
                index = indexAt(order, partial);
                check = checkAt(order, partial);
                // A miss often falls back more than once, and the lines asked
                // for as the byte began hold only the two longest contexts:
                // the decoder asks for the next shorter entry while this one
                // loads.
                if (kDecoding && order > 0) QEL_PREFETCH(aheadAt(order - 1, partial));
            } while (order > 0 && table[index].check != check);
        }
        const TextContext e = table[index];
        const uint32_t cell = StateRow(order * 8 + bitIndex) + e.counts;

        // Where the next decision starts. With missing contexts, the
        // shortest one (the path's last) and the next longer one are
        // created below, and the next decision continues from the longest
        // created. One holding N - 1 whole bytes is not taken up (that
        // order is reached only by growing at the end of a byte): the next
        // shorter one is, or with a single missing context the one found.
        const uint32_t start = pathCount > 1 ? pathCount - 2 : 0;
        uint32_t nextOrder = order;
        if (pathCount != 0) {
            const uint32_t grown = order + (pathCount - start);
            if (grown != n - 1)
                nextOrder = grown;
            else if (pathCount > 1)
                nextOrder = grown - 1;
        }
        // Its entry, while this decision is coded: the decoder does not know
        // the bit yet and asks for both places it can lead to. (The lines asked
        // for as the byte started hold only the two longest contexts.)
        if (kDecoding && bitIndex < 7) {
            const uint32_t next = partial | (mask >> 1);
            QEL_PREFETCH(aheadAt(nextOrder, next & ~mask));
            QEL_PREFETCH(aheadAt(nextOrder, next));
        }
        // The next byte's first probe, at entry 0x80 of its longest context,
        // would wait for a line nothing has asked for: that context is known
        // only once this byte is. With three decisions left this byte is one
        // of eight, and the line of entry 0x80 is asked for under each. The
        // next byte starts from the order above the one this decision leaves
        // (the last decisions seldom change it). Asking earlier, for more
        // candidates, or for the shorter context too cost more than it gained.
        if (kDecoding && bitIndex == 5) {
            const uint32_t k = nextOrder + 1 < n ? nextOrder + 1 : nextOrder;
            // The index hashes of the eight candidates step by the hash's
            // base from the first one's (left unreduced, see kPrefetchSlack).
            const TextContext* const first = &table[StepIndex(baseIndex[k - 1] + (partial & 0xF8), 0) + 0x80];
            for (uint32_t low = 0; low < 8; ++low) QEL_PREFETCH(first + kIndexHashBase * low);
        }

        uint32_t bit;
        if constexpr (kDecoding) {
            // Through a branch: the next decision's probes start on the
            // processor's guess of the bit instead of waiting for it.
            TextState& st = states[cell];
            bit = coder.DecodeBitBranching(st.zeroCount, st.total);
            CountStateBit(st, bit);
        } else {
            // The encoder leaves the state cell to PrepareCells.
            bit = (x >> (7 - bitIndex)) & 1u;
            *coder.next++ = cell | (bit ? kCellBit : 0u);
        }

        // Count the decision in the context (an entry of another context is
        // taken over with zero counts).
        const uint32_t counts = e.check == check ? e.counts : 0u;
        const CountStep& step = kCountSteps.step[counts];
        table[index] = {static_cast<uint16_t>(check), step.next[bit]};

        if (pathCount != 0) {
            // Create the shortest missing context from the one found. The
            // shortest missing context (the path's last entry) and the next
            // longer one get these counts; longer ones are left to later
            // bytes. The shortest is written last, so it stands if both share
            // an entry (or one shares the entry just counted).
            const uint16_t created = step.created[bit];
            for (uint32_t i = start; i < pathCount; ++i)
                table[pathIndex[i]] = {static_cast<uint16_t>(pathCheck[i]), created};
            order = nextOrder;
        }
        // The bit replaces the marker, which moves one place right.
        partial = (partial ^ (mask & (bit - 1u))) | (mask >> 1);
    }
    // partial is the whole byte now.
    if constexpr (kDecoding) {
        StepHashes<kN>(baseIndex, baseCheck, partial, baseIndex, baseCheck);
    } else {
        // All kTextMaxHistory entries: a copy of a size known here is a few
        // moves, where one of N entries was two calls of the library's copy
        // per byte.
        for (uint32_t k = 0; k < kTextMaxHistory; ++k) {
            baseIndex[k] = nextIndex[k];
            baseCheck[k] = nextCheck[k];
        }
    }
    // A context that already held N - 1 whole bytes drops the oldest.
    contextOrder = order + 1 < n ? order + 1 : order;
    return static_cast<uint8_t>(partial);
}

namespace {
// Where the encoder's context pass writes its decisions' cells.
struct CellRecorder {
    uint32_t* next;
};
}  // namespace

void TTTextModel::EncodeByte(ArithmeticEncoder& coder, uint8_t x, uint8_t next, uint8_t after) {
    uint32_t cells[8];
    uint64_t decisions[8];
    const size_t count = static_cast<size_t>(ChooseCells(cells, x, next, after) - cells);
    PrepareCells(cells, count, decisions);
    coder.EncodePrepared(decisions, count);
}

template <uint32_t kN>
QEL_CODER_INLINE uint32_t* TTTextModel::ChooseByte(uint32_t* cells, uint8_t x, uint8_t next, uint8_t after) {
    CellRecorder recorder{cells};
    CodeByte<kN, false>(recorder, x, next, after);
    return recorder.next;
}

uint32_t* TTTextModel::ChooseCells(uint32_t* cells, uint8_t x, uint8_t next, uint8_t after) {
    if (wideForms) return ChooseCellsWide(cells, x, next, after);
    if (historySize == kTextSoundHistory) return ChooseByte<kTextSoundHistory>(cells, x, next, after);
    return ChooseByte<kTextMaxHistory>(cells, x, next, after);
}

// The same code as ChooseCells', compiled for the newer processors.
QEL_TEXT_WIDE_FORM uint32_t* TTTextModel::ChooseCellsWide(uint32_t* cells, uint8_t x, uint8_t next, uint8_t after) {
    if (historySize == kTextSoundHistory) return ChooseByte<kTextSoundHistory>(cells, x, next, after);
    return ChooseByte<kTextMaxHistory>(cells, x, next, after);
}

void TTTextModel::PrepareCells(const uint32_t* cells, size_t count, uint64_t* decisions) {
    // Apart from the context pass, each decision is a few loads and a store
    // that meet other decisions only through the cells they share (a cell
    // belongs to one bit position, so one byte's decisions never do): the
    // processor overlaps the loads of many decisions, and the cell of the
    // decision 32 places on is requested as well. In the context pass the
    // cell's load stood behind the entry's, one decision at a time.
    constexpr size_t kAhead = 32;
    TextState* const states = stateTable;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) QEL_PREFETCH(&states[cells[i + kAhead] & ~kCellBit]);
        const uint32_t bit = cells[i] >> 31;
        TextState& st = states[cells[i] & ~kCellBit];
        decisions[i] = ArithmeticEncoder::PrepareBit(bit, st.zeroCount, st.total);
        CountStateBit(st, bit);
    }
}

template <uint32_t kN>
QEL_CODER_INLINE void TTTextModel::DecodeLoop(ArithmeticDecoder& coder, TTOutBuffer& out, uint32_t count) {
    // The decisions code through one copy of the coder's registers in this
    // frame for the whole run: the decoder's own would be loaded and stored
    // around every decision, each load waiting on the store before it, and
    // a copy per byte was loaded and stored around every byte.
    ArithmeticDecoder::Local local(coder);
    for (uint32_t i = 0; i < count; ++i) {
        out.WriteByte(CodeByte<kN, true>(local, 0, 0, 0));
        Age();
    }
}

void TTTextModel::DecodeBytes(ArithmeticDecoder& coder, TTOutBuffer& out, uint32_t count) {
    if (wideForms) return DecodeBytesWide(coder, out, count);
    if (historySize == kTextSoundHistory) return DecodeLoop<kTextSoundHistory>(coder, out, count);
    DecodeLoop<kTextMaxHistory>(coder, out, count);
}

// The same code as DecodeBytes', compiled for the newer processors: the
// coder's shifts by a variable count (renormalisation, the reciprocal's
// shift) and its leading-zero count become one instruction each. Decoding
// the 3.6 MB text took 0.96 of the time of the baseline form.
QEL_TEXT_WIDE_FORM void TTTextModel::DecodeBytesWide(ArithmeticDecoder& coder, TTOutBuffer& out, uint32_t count) {
    if (historySize == kTextSoundHistory) return DecodeLoop<kTextSoundHistory>(coder, out, count);
    DecodeLoop<kTextMaxHistory>(coder, out, count);
}

void TTTextModel::AgePass() {
    // (v + 1) >> 1 is v - (v >> 1): the halving subtracts the lower half.
    uint32_t i = 0;
#if defined(QEL_TEXT_X86_FORMS)
    static const bool avx2 = HasAvx2();
    if (avx2) i = AgeEightAtATime(contextTable, tableSize);
#endif
#if defined(__SSE2__)
    // Four entries at a time, as AgeEightAtATime does eight.
    static_assert(sizeof(TextContext) == 4);
    const __m128i largerMask = _mm_set1_epi32(0x3F);
    const __m128i smallerIsZeros = _mm_set1_epi32(0x40 << 16);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i ten = _mm_set1_epi32(10);
    for (; i + 4 <= tableSize; i += 4) {
        __m128i* group = reinterpret_cast<__m128i*>(contextTable + i);
        const __m128i w = _mm_loadu_si128(group);
        const __m128i larger = _mm_and_si128(_mm_srli_epi32(w, 16), largerMask);
        const __m128i smaller = _mm_srli_epi32(w, 24);
        const __m128i due =
            _mm_and_si128(_mm_cmpgt_epi32(_mm_add_epi32(smaller, larger), ten), _mm_cmpgt_epi32(smaller, one));
        if (_mm_movemask_epi8(due) == 0) continue;
        const __m128i largerHalf = _mm_srli_epi32(larger, 1);
        const __m128i smallerHalf = _mm_srli_epi32(smaller, 1);
        const __m128i equal =
            _mm_cmpeq_epi32(_mm_sub_epi32(larger, largerHalf), _mm_sub_epi32(smaller, smallerHalf));
        const __m128i cut = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(largerHalf, 16), _mm_slli_epi32(smallerHalf, 24)),
                                         _mm_and_si128(equal, _mm_and_si128(w, smallerIsZeros)));
        _mm_storeu_si128(group, _mm_sub_epi32(w, _mm_and_si128(cut, due)));
    }
#endif
    for (; i < tableSize; ++i) {
        TextContext& e = contextTable[i];
        const uint32_t zeros = e.Zeros();
        const uint32_t ones = e.Ones();
        if (zeros + ones > 10 && zeros > 1 && ones > 1)
            e.counts = static_cast<uint16_t>(PackCounts(zeros - (zeros >> 1), ones - (ones >> 1)));
    }
}
