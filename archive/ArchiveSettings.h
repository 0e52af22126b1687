#pragma once
// The settings decoded from the command line: a value the command-line
// parser fills and the driver hands to the operation it runs.
#include <cstdint>

// The methods tried in order when a file is compressed; the first that
// makes the file smaller is kept.
struct MethodChain {
    static constexpr uint32_t kMaxMethods = 4;
    uint8_t methods[kMaxMethods] = {2, 1, 0, 0};
    uint32_t count = 3;
};

// Longest archive name or output directory, in characters (the buffers
// hold one more for the terminating zero).
constexpr uint32_t kMaxPathText = 259;

// Most threads -mt accepts.
constexpr uint32_t kMaxThreads = 256;

struct ArchiveSettings {
    char archiveName[kMaxPathText + 1] = {};
    uint16_t dictionarySizeKb = 1024;
    uint32_t memorySizeMb = 10;
    MethodChain methodChain;
    bool guessMethod = false;
    bool quick = false;
    bool maximize = false;
    bool yesToAll = false;
    bool useOutputDirectory = false;
    // -mt<N>: threads that code items side by side (1 codes them one after
    // the other); 0 when not given, for the default of the operation.
    uint32_t threadCount = 0;
    char outputDirectory[kMaxPathText + 1] = {};
};
