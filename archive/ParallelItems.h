#pragma once
// Pieces the parallel add and extract loops share: a progress callback that
// records what a worker reports so that the console can show it later in
// item order, the in-memory item data a worker codes into or decodes from,
// a copy of an item's header for a worker, and the thread counts.
//
// Memory: workers hold packed data in memory only up to kInFlightLimit
// bytes in all (the oldest item in flight may pass it, so the loop can
// always go on); an item whose packed data alone is larger is coded by the
// loop's own thread straight to or from the archive, as with one thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ItemHeaderFields.h"
#include "archive/ItemCompression.h"
#include "archive/ItemStreams.h"
#include "coder/Coding.h"
#include "platform/Platform.h"

class TTInFlightBudget;
struct ArchiveSettings;

// Packed bytes that workers may hold in memory at once.
constexpr uint64_t kInFlightLimit = 64ull << 20;

// Jobs queued or waiting for the console per thread: enough to keep every
// thread busy while the console catches up.
constexpr uint32_t kJobsPerThread = 4;

// Threads for a with these settings: -mt<N>, or the default (the online
// processors, lowered so that the coders of the chain, the guess included,
// stay under a quarter of physical memory).
uint32_t AddThreadCount(const ArchiveSettings& settings);
// Threads for x, e and t: -mt<N>, or the default, counted with the largest
// decoder an archive can ask for.
uint32_t ExtractThreadCount(const ArchiveSettings& settings);
// Memory one worker needs for the methods of the chain (and the guess).
uint64_t AddWorkerMemory(const ArchiveSettings& settings);

// Records the reports of one item's coding; ReplayInto passes them on to
// the console's callback in the same order. Progress steps are asked of
// that callback, which must answer them without side effects (they are
// asked from a worker thread).
class TTProgressRecorder : public TTProgressCallback {
public:
    explicit TTProgressRecorder(TTProgressCallback& console) : steps(&console) {}

    void StartItem(const char* name) override;
    void BeginProgress(uint32_t total) override { events.push_back({Kind::begin, total}); }
    void Progress(uint32_t done) override { events.push_back({Kind::progress, done}); }
    void EndItem(uint32_t size) override { events.push_back({Kind::end, size}); }
    uint32_t ProgressStep(uint32_t total) override { return steps->ProgressStep(total); }

    void ReplayInto(TTProgressCallback& to) const;

private:
    enum class Kind : uint8_t { start, begin, progress, end };
    struct Event {
        Kind kind;
        uint32_t value;  // total, done or size; for start the index in names
    };
    TTProgressCallback* steps;  // not owned
    std::vector<Event> events;
    std::vector<std::string> names;
};

// The header and name of a stored item, copied for a worker, with the
// getters of TTItemReader.
class TTItemFields : public TTItemHeaderFields<TTItemFields> {
public:
    TTItemFields(const uint8_t* header, const char* itemName);

    const char* GetName() const { return name.c_str(); }
    const char* GetNamePart() const;
    const uint8_t* Header() const { return bytes.data(); }

private:
    std::array<uint8_t, qelformat::kHeaderSize> bytes;
    std::string name;
};

// An item's packed data, already un-garbled, read from memory exactly as
// TTItemReader reads it from the archive: zeros past the packed size, and
// the second fetch that finds nothing left raises TTDamagedDataException.
class TTMemoryItemSource : public TTItemDataSource {
public:
    explicit TTMemoryItemSource(const std::vector<uint8_t>& packed) : data(packed) {}
    void ReadData(uint8_t* buffer, uint32_t size) override;
    void RestartGarble() override {}

private:
    const std::vector<uint8_t>& data;
    size_t position = 0;
    uint32_t fetchesPastEnd = 0;
};

// Raised in a worker whose budget was cancelled: the loop has stopped and
// no longer wants its result.
class TTJobAbandoned {};

// The packed data a worker codes, kept in memory for the archive writer,
// which garbles it when it writes it. Every byte held is taken from the
// budget under the item's ticket first. The data is held in blocks of
// kBlockSize bytes, so growing it never copies what is held (a single
// growing buffer would briefly hold the old and the new copy).
class TTMemoryItemSink : public TTItemDataTarget {
public:
    TTMemoryItemSink(TTInFlightBudget& inFlight, uint64_t sequence) : budget(&inFlight), ticket(sequence) {}
    ~TTMemoryItemSink() override;
    TTMemoryItemSink(const TTMemoryItemSink&) = delete;
    TTMemoryItemSink& operator=(const TTMemoryItemSink&) = delete;

    // Raises TTJobAbandoned when the budget has been cancelled.
    void WriteData(const uint8_t* buffer, uint32_t size) override;
    // Garbling is the writer's: nothing to restart here.
    void RestartGarble() override {}
    // Discards the data (a failed method's attempt) and gives its bytes back.
    void DiscardItemData() override;

    // The data in order: every block but the last is full.
    const std::vector<std::vector<uint8_t>>& Blocks() const { return blocks; }

private:
    TTInFlightBudget* budget;  // not owned
    uint64_t ticket;
    size_t held = 0;
    std::vector<std::vector<uint8_t>> blocks;
};
