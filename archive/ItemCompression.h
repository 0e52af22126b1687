#pragma once
// The item compression driver: every file that goes into a standard archive
// passes through CompressItem, which picks the method (from the chain or by
// guessing), codes the file, and falls back along the chain until the
// packed data is smaller than the file, so that no item is ever stored
// larger than its file plus its header.
#include <cstdint>

#include "archive/ArchiveSettings.h"
#include "archive/ItemStreams.h"
#include "coder/Coding.h"
#include "core/CrcStreams.h"
#include "core/Streams.h"
#include "lz/CandidateRing.h"
#include "lz/LzWorkspace.h"

class TTArchiveWriter;

// The methods the guess tries, in this order; ties keep the earlier one.
constexpr uint8_t kGuessCandidates[3] = {2, 5, 9};
// The guess codes at most this many bytes from the start of the file.
constexpr uint32_t kGuessSampleSize = 10240;

// Counts what is written and throws the bytes away; the guess measures the
// candidates with it.
class TTCountingNullOutStream : public TTOutStream {
public:
    uint32_t Write(const uint8_t*, uint32_t size) override {
        count += size;
        return size;
    }
    void ResetCount() { count = 0; }
    uint32_t count = 0;
};

// Where an item's packed data goes while it is compressed: the archive
// writer, or a worker's buffer that the writer copies later.
class TTItemDataTarget : public TTItemDataSink {
public:
    // Drops what was written for the item so far (a method that failed to
    // make the file smaller).
    virtual void DiscardItemData() = 0;
};

// The header fields CompressFile decides.
struct TTCompressedItem {
    uint32_t packedSize = 0;
    uint32_t dataCrc = 0;
    uint8_t method = 0;
    uint16_t methodParam = 0;
};

// Compresses size bytes of the file at sourcePath into target, reporting to
// callback (StartItem with namePart); ring, settings and space as for
// CompressItem.
void CompressFile(const char* sourcePath, const char* namePart, uint32_t size, TTItemDataTarget& target,
                  TTProgressCallback& callback, CandidateRing& ring, const ArchiveSettings& settings,
                  TTCompressedItem& result, LzWorkspace* space = nullptr);

// Compresses the writer's current item (begun, name and original size set)
// from the file at sourcePath, and sets its packed size, data CRC, method
// and method parameter. The caller writes the header (EndItem).
// ring carries the LZ encoders' look-ahead candidates from item to item: one
// per run, handed to every item in walk order. space, when given, lends the
// LZ encoders their big blocks, so that many small items allocate them once.
void CompressItem(TTArchiveWriter& writer, const char* sourcePath, TTProgressCallback& callback, CandidateRing& ring,
                  const ArchiveSettings& settings, LzWorkspace* space = nullptr);

// The candidate that codes the first kGuessSampleSize bytes of input into the
// fewest bytes, or 0 (store) when none makes that sample smaller. The input
// is rewound after each candidate.
uint32_t GuessMethod(TTFileCrcInStream& input, uint32_t size, CandidateRing& ring, const ArchiveSettings& settings,
                     LzWorkspace* space = nullptr);
