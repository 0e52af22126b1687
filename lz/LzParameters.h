#pragma once
// The constants and tables of the LZ engine.
//
// LzParameters holds what is fixed for every dictionary size. Everything that
// depends on the dictionary size is in one LzTables per size, computed at
// compile time and never written (LzTables::For). The switches that change
// how the encoder searches travel in an LzModes value given to the encoder.
// Encoder and decoder must use the tables of the same size: they are part of
// the bitstream.
//
// Distances are 0-based (distance 0 names the byte just before the current
// position). They fall into up to six classes; class j consists of
// slotCount[j] slots of slotSize[j] = 1 << slotBits[j] distances each, and
// starts at classBase[j]. Every distance is below coverage.
#include <cstdint>

struct LzParameters {
    // Longest match, and the look-ahead of both windows.
    static constexpr uint32_t MaxMatch = 252;
    static constexpr uint32_t MaxClasses = 6;
    // Bytes the encoder's input window holds beyond coverage (the decoder's
    // output ring needs far less; see LzDecoder.cpp).
    static constexpr uint32_t WindowMargin = 65536;
    // Accepted dictionary sizes in kilobytes.
    static constexpr uint32_t DictionarySizeCount = 9;
    static constexpr uint32_t DictionarySizes[DictionarySizeCount] = {2, 4, 8, 16, 64, 128, 256, 512, 1024};

    // Slot counts of full classes; the last class of most sizes is shorter.
    static constexpr uint32_t StandardSlotCount[MaxClasses] = {48, 140, 85, 5, 16, 128};
    static constexpr uint32_t slotBits[MaxClasses] = {0, 4, 8, 13, 13, 13};
    static constexpr uint32_t slotSize[MaxClasses] = {1, 16, 256, 8192, 8192, 8192};
    // Shortest length coded with a new distance of each class.
    static constexpr uint32_t minLength[MaxClasses] = {2, 3, 4, 4, 4, 5};
    // Shortest length coded with a repeat distance.
    static constexpr uint32_t RepeatMinLength = 2;

    // Lengths 22 or more above their minimum fall into ten groups with these
    // raw bit counts; together they cover 228 values, so 24 + 228 = MaxMatch.
    static constexpr uint32_t LengthGroupCount = 10;
    static constexpr uint32_t lengthGroupBits[LengthGroupCount] = {1, 1, 2, 2, 3, 4, 5, 5, 6, 6};

    // Short matches too far away to pay off, fixed for every dictionary size:
    // length 2 only below 48, length 3 only below 2288, length 4 only below
    // 196080 (the bases of classes 1, 2 and 5 of the full table). They keep
    // every new-distance length at or above its class's minLength.
    static constexpr uint32_t ShortLimit2 = 48;
    static constexpr uint32_t ShortLimit3 = 2288;
    static constexpr uint32_t ShortLimit4 = 196080;

    // Coding state transitions (state 0..7), indexed by the old state.
    static constexpr uint8_t AfterLiteral[8] = {6, 2, 0, 2, 7, 7, 6, 0};
    static constexpr uint8_t AfterMatch[8] = {1, 3, 1, 3, 3, 3, 1, 1};
    static constexpr uint8_t AfterRepeat[8] = {4, 5, 4, 5, 5, 5, 4, 4};

    // The short-match filter: 1 (a literal) for a length of at most 1 or a
    // short match beyond its distance limit, the length otherwise.
    static uint32_t FilterShortMatch(uint32_t length, uint32_t distance) {
        if (length <= 1) return 1;
        if ((length == 2 && distance >= ShortLimit2) || (length == 3 && distance >= ShortLimit3) ||
            (length == 4 && distance >= ShortLimit4))
            return 1;
        return length;
    }
};

// The class layout of one dictionary size.
struct LzTables {
    uint32_t dictionarySize;  // kilobytes
    uint32_t classCount;
    uint32_t slotCount[LzParameters::MaxClasses];
    uint32_t coverage;  // number of distinct distances
    // Entries at or beyond classCount are 0.
    uint32_t classBase[LzParameters::MaxClasses];
    uint32_t part1Slots[LzParameters::MaxClasses];
    uint32_t part2Slots[LzParameters::MaxClasses];
    uint32_t part2Base[LzParameters::MaxClasses];
    uint32_t lastPart1SlotBase[LzParameters::MaxClasses];
    uint32_t lastSlotBase[LzParameters::MaxClasses];
    uint32_t sourceHistorySize;  // coverage + 300

    // The tables of a dictionary size in kilobytes (taken as 16 bits), one
    // of LzParameters::DictionarySizes; any other size raises
    // TTExceptionMessage "Bad Dict Size".
    static const LzTables& For(uint32_t kilobytes);

    // Number of distance classes that can occur at coded position pos: 1 plus
    // the classes j >= 1 whose smallest distance is below pos.
    uint32_t ActiveClasses(uint32_t pos) const {
        uint32_t n = 1;
        while (n < classCount && classBase[n] < pos) ++n;
        return n;
    }

    // Ring size of the encoder's input window.
    uint32_t WindowSize() const { return coverage + LzParameters::WindowMargin; }

    // Class of a distance below coverage.
    uint32_t ClassOf(uint32_t distance) const {
        uint32_t j = classCount - 1;
        while (j > 0 && distance < classBase[j]) --j;
        return j;
    }
};

// How an LZ encoder searches; the decoder does not depend on any of it but
// the dictionary size. A plain value: every encoder keeps its own copy.
struct LzModes {
    uint32_t dictionarySize = 1024;  // kilobytes, one of LzParameters::DictionarySizes
    bool quick = false;              // -mq: the greedy hash parser
    bool maximize = false;           // -mx: trie keys of 252 bytes instead of 32
    uint32_t methodMinMatch = 0;     // shorter matches are coded as literals

    uint32_t TrieKeyLength() const { return maximize ? 252 : 32; }
    // 12 for method 3 (sound), 9 for method 4 (bitmap), 0 for any other.
    static uint32_t MinMatchFor(uint32_t method) { return method == 3 ? 12 : method == 4 ? 9 : 0; }
};
