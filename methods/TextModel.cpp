#include "methods/TextModel.h"

#include "coder/ArithmeticCoder.h"
#include "core/Exceptions.h"

#if defined(__GNUC__)
#define QEL_PREFETCH(address) __builtin_prefetch(address)
#else
#define QEL_PREFETCH(address) ((void)(address))
#endif

namespace {

constexpr uint32_t kSoundTableSize = 710123;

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
    return {6, m};
}

TextParameters TextParameters::ForSound() { return {3, kSoundTableSize}; }

uint32_t GrowthCount(uint32_t n) {
    uint32_t value = 2;
    for (uint32_t i = 0; i < n; ++i) value = value <= 32 ? 2 * value - 1 : value + value / 10;
    return value < 8180 ? value : 8180;
}

TTTextModel::TTTextModel(const TextParameters& parameters)
    : historySize(parameters.historySize),
      tableSize(parameters.tableSize),
      contextMemory(static_cast<size_t>(tableSize) * sizeof(TextContext)),
      stateMemory(static_cast<size_t>(57) * 57 * historySize * 8 * sizeof(TextState)),
      contextTable(reinterpret_cast<TextContext*>(contextMemory.Get())),
      stateTable(reinterpret_cast<TextState*>(stateMemory.Get())) {
    const uint32_t n = historySize;
    // The context table starts all zero (the heap block is zero-filled).
    for (uint32_t z = 0; z < 57; ++z) {
        for (uint32_t o = 0; o < 57; ++o) {
            TextState s;
            if (z == 0) {
                s = {1, static_cast<uint16_t>(1 + GrowthCount(o))};
            } else if (o == 0) {
                uint32_t g = GrowthCount(z);
                s = {static_cast<uint16_t>(g), static_cast<uint16_t>(g + 1)};
            } else {
                s = {static_cast<uint16_t>(2 * z), static_cast<uint16_t>(2 * z + 2 * o)};
            }
            TextState* block = stateTable + (z * 57 + o) * n * 8;
            for (uint32_t i = 0; i < n * 8; ++i) block[i] = s;
        }
    }
}

inline TextState& TTTextModel::Lookup(uint32_t bitIndex) {
    const uint32_t n = historySize;
    const uint32_t m = tableSize;
    const uint32_t partial = history[writePos];
    uint32_t order = writePos >= tailPos ? writePos - tailPos : writePos + n - tailPos;
    // The probes below are one random access each into a table far larger
    // than the caches, and each waits for the one before. The entries of
    // the shorter contexts do not depend on what the probes find, so they
    // are requested here, all at once.
    for (uint32_t k = 0; k < order; ++k) {
        const uint32_t index = baseIndex[k] + partial;
        QEL_PREFETCH(&contextTable[index >= m ? index - m : index]);
    }
    // partial < 256 < M, so one conditional subtraction reduces.
    uint32_t index = baseIndex[order] + partial;
    if (index >= m) index -= m;
    uint32_t check = baseCheck[order] + partial;
    if (check >= kTextCheckModulus) check -= kTextCheckModulus;
    pathCount = 0;
    while (order > 0 && contextTable[index].check != check) {
        pathIndex[pathCount] = index;
        pathCheck[pathCount] = check;
        ++pathCount;
        --order;
        index = baseIndex[order] + partial;
        if (index >= m) index -= m;
        check = baseCheck[order] + partial;
        if (check >= kTextCheckModulus) check -= kTextCheckModulus;
    }
    indexHash = index;
    checkHash = check;
    tailPos = writePos >= order ? writePos - order : writePos + n - order;
    // At order 0 the entry is used even when it belongs to another context;
    // Update then takes it over.
    const TextContext& e = contextTable[indexHash];
    stateIndex = ((e.zeros * 57u + e.ones) * n + order) * 8 + bitIndex;
    return stateTable[stateIndex];
}

inline void TTTextModel::Update(uint32_t bit) {
    TextContext& e = contextTable[indexHash];
    if (e.check != checkHash) {
        e.check = static_cast<uint16_t>(checkHash);
        e.zeros = 0;
        e.ones = 0;
    }
    CountStateBit(stateTable[stateIndex], bit);
    if (bit == 0)
        ++e.zeros;
    else
        ++e.ones;
    if (e.zeros + e.ones == kTextCountLimit) {
        e.zeros >>= 1;
        e.ones >>= 1;
    }
    if (pathCount == 0) return;

    // Create the shortest missing context from the one found. A context
    // seen only one way is copied; otherwise its counts are damped so the
    // new context starts uncertain. (If the new entry is e itself the
    // counts were read first; the later writes stand.)
    uint32_t s = bit ? e.ones : e.zeros;
    uint32_t o = bit ? e.zeros : e.ones;
    uint8_t fz, fo;
    if (o == 0) {
        fz = e.zeros;
        fo = e.ones;
    } else {
        uint8_t sameBit = static_cast<uint8_t>(s / 6 + 1);
        uint8_t otherBit = static_cast<uint8_t>(o >> 3);
        fz = bit ? otherBit : sameBit;
        fo = bit ? sameBit : otherBit;
    }
    // The shortest missing context (the path's last entry) and the next
    // longer one get these counts; longer ones are left to later bytes. The
    // shortest is written last, so it stands if both share an entry.
    const uint32_t start = pathCount > 1 ? pathCount - 2 : 0;
    for (uint32_t i = start; i < pathCount; ++i)
        contextTable[pathIndex[i]] = {static_cast<uint16_t>(pathCheck[i]), fz, fo};

    // Continue from the longest context just created. One holding N - 1
    // whole bytes is not taken up here (that order is reached only by
    // growing at the end of a byte): use the next shorter one, or with a
    // single missing context stay with the one found.
    const uint32_t n = historySize;
    const uint32_t grown = pathCount - start;
    const uint32_t t = tailPos >= grown ? tailPos - grown : tailPos + n - grown;
    const uint32_t afterWrite = writePos + 1 == n ? 0 : writePos + 1;
    if (t != afterWrite) {
        indexHash = pathIndex[start];
        checkHash = pathCheck[start];
        tailPos = t;
    } else if (pathCount > 1) {
        indexHash = pathIndex[start + 1];
        checkHash = pathCheck[start + 1];
        tailPos = t + 1 == n ? 0 : t + 1;
    }
    pathCount = 0;
}

inline void TTTextModel::EndByte(uint8_t x) {
    // Appending x to the context of k - 1 bytes gives the one of k bytes:
    // every older contribution is multiplied by the base.
    for (uint32_t k = historySize - 1; k > 0; --k) {
        baseIndex[k] = ((baseIndex[k - 1] + x) * 314 + 2718) % tableSize;
        baseCheck[k] = ((baseCheck[k - 1] + x) * 271 + 3141) % kTextCheckModulus;
    }
    if (++writePos == historySize) writePos = 0;
    // The context already held N - 1 whole bytes: drop the oldest.
    if (writePos == tailPos && ++tailPos == historySize) tailPos = 0;
}

void TTTextModel::EncodeByte(ArithmeticEncoder& coder, uint8_t x) {
    uint32_t partial = 0x80;
    history[writePos] = 0x80;
    for (uint32_t bitIndex = 0, mask = 0x80; bitIndex < 8; ++bitIndex, mask >>= 1) {
        const TextState& st = Lookup(bitIndex);
        const uint32_t bit = (x & mask) ? 1u : 0u;
        coder.EncodeBit(bit, st.zeroCount, st.total);
        Update(bit);
        partial = (x & partial) | (mask >> 1);
        history[writePos] = static_cast<uint8_t>(partial);
    }
    EndByte(x);
}

uint8_t TTTextModel::DecodeByte(ArithmeticDecoder& coder) {
    uint32_t partial = 0x80;
    history[writePos] = 0x80;
    for (uint32_t bitIndex = 0, mask = 0x80; bitIndex < 8; ++bitIndex, mask >>= 1) {
        const TextState& st = Lookup(bitIndex);
        const uint32_t bit = coder.DecodeBit(st.zeroCount, st.total);
        Update(bit);
        partial = (bit ? partial : partial & ~mask) | (mask >> 1);
        history[writePos] = static_cast<uint8_t>(partial);
    }
    uint8_t x = static_cast<uint8_t>(partial);
    EndByte(x);
    return x;
}

void TTTextModel::Age() {
    if ((++byteCount & (kTextAgePeriod - 1)) != 0) return;
    for (uint32_t i = 0; i < tableSize; ++i) {
        TextContext& e = contextTable[i];
        if (e.zeros + e.ones > 10 && e.zeros > 1 && e.ones > 1) {
            e.zeros = static_cast<uint8_t>((e.zeros + 1) >> 1);
            e.ones = static_cast<uint8_t>((e.ones + 1) >> 1);
        }
    }
}
