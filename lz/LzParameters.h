#pragma once
// Process-wide tables and modes of the LZ engine.
//
// Everything in the engine that depends on the dictionary size lives here,
// together with the switches that change how the encoder searches. The item
// drivers fill the record before they build an LZ encoder or decoder, and it
// must not change while that coder lives. Encoder and decoder must see
// identical values: the tables are part of the bitstream.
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
    // Bytes that every window holds beyond coverage.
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

    // Set by SetDictionarySize (1024 KB at program start).
    static inline uint32_t dictionarySize = 0;  // kilobytes
    static inline uint32_t classCount = 0;
    static inline uint32_t slotCount[MaxClasses] = {};
    static inline uint32_t coverage = 0;  // number of distinct distances

    // Derived by ComputeTables (SetDictionarySize runs it as well, and every
    // LZ coder runs it again when it is constructed). Entries at or beyond
    // classCount are 0.
    static inline uint32_t classBase[MaxClasses] = {};
    static inline uint32_t part1Slots[MaxClasses] = {};
    static inline uint32_t part2Slots[MaxClasses] = {};
    static inline uint32_t part2Base[MaxClasses] = {};
    static inline uint32_t lastPart1SlotBase[MaxClasses] = {};
    static inline uint32_t lastSlotBase[MaxClasses] = {};
    static inline uint32_t sourceHistorySize = 0;  // coverage + 300

    // Encoder modes; the decoder does not depend on them.
    static inline bool quickMode = false;
    static inline uint32_t trieKeyLength = 32;
    static inline uint32_t methodMinMatch = 0;

    // Looks kilobytes (taken as 16 bits) up in DictionarySizes and sets the
    // class layout; any other size raises TTExceptionMessage "Bad Dict Size".
    static void SetDictionarySize(uint32_t kilobytes);
    static void SetQuickMode(bool on) { quickMode = on; }
    static void SetMaximize(bool on) { trieKeyLength = on ? 252 : 32; }
    // 12 for method 3 (sound), 9 for method 4 (bitmap), 0 for any other.
    static void SetMethodMinMatch(uint32_t method) { methodMinMatch = method == 3 ? 12 : method == 4 ? 9 : 0; }
    // Recomputes the derived per-class fields and sourceHistorySize.
    static void ComputeTables();

    // Number of distance classes that can occur at coded position pos: 1 plus
    // the classes j >= 1 whose smallest distance is below pos.
    static uint32_t ActiveClasses(uint32_t pos) {
        uint32_t n = 1;
        while (n < classCount && classBase[n] < pos) ++n;
        return n;
    }

    // Ring size of the encoder's input window and the decoder's output window.
    static uint32_t WindowSize() { return coverage + WindowMargin; }

    // Class of a distance below coverage.
    static uint32_t ClassOf(uint32_t distance) {
        uint32_t j = classCount - 1;
        while (j > 0 && distance < classBase[j]) --j;
        return j;
    }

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
