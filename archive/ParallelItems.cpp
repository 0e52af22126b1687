#include "archive/ParallelItems.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "archive/ArchiveSettings.h"
#include "core/Exceptions.h"
#include "core/Names.h"
#include "core/WorkerPool.h"
#include "methods/TextModel.h"

namespace {

constexpr uint64_t MB = 1ull << 20;
// An LZ coder with the largest dictionary: window, trie, source history.
constexpr uint64_t kLzWorkerMemory = 26 * MB;
// The text method's state table at the largest history size, method 5's.
constexpr uint64_t kTextStateTable =
    uint64_t{TTTextModel::StateCells(kTextMaxHistory)} * sizeof(TextState);

// For 32 MB this gives 4 * 32 = 128 MB plus the state table.
uint64_t TextWorkerMemory(uint32_t megabytes) { return 4 * megabytes * MB + kTextStateTable; }

uint32_t Threads(const ArchiveSettings& settings, uint64_t workerMemory) {
    // An explicit count is taken as it stands; the memory figure limits only the default.
    if (settings.threadCount != 0) return settings.threadCount;
    return DefaultThreadCount(std::thread::hardware_concurrency(), GetPhysicalMemorySize(), workerMemory);
}

}  // namespace

uint64_t AddWorkerMemory(const ArchiveSettings& settings) {
    // The LZ figure is the floor, even for a chain without an LZ method; the text figure replaces
    // it only when larger, and the two are never added.
    uint64_t memory = kLzWorkerMemory;
    bool text = settings.guessMethod;  // the guess tries method 5
    for (uint32_t i = 0; i < settings.methodChain.count; ++i)
        text = text || settings.methodChain.methods[i] == 5 || settings.methodChain.methods[i] == 6;
    if (text) {
        const uint64_t t = TextWorkerMemory(settings.memorySizeMb);
        if (t > memory) memory = t;
    }
    return memory;
}

uint32_t AddThreadCount(const ArchiveSettings& settings) { return Threads(settings, AddWorkerMemory(settings)); }

uint32_t ExtractThreadCount(const ArchiveSettings& settings) { return Threads(settings, TextWorkerMemory(32)); }

void TTProgressRecorder::StartItem(const char* name) {
    // The size is read before the name is appended, so it is the index the name is about to get.
    events.push_back({Kind::start, static_cast<uint32_t>(names.size())});
    names.emplace_back(name);
}

void TTProgressRecorder::ReplayInto(TTProgressCallback& to) const {
    for (const Event& e : events) {
        switch (e.kind) {
        case Kind::start: to.StartItem(names[e.value].c_str()); break;
        case Kind::begin: to.BeginProgress(e.value); break;
        case Kind::progress: to.Progress(e.value); break;
        case Kind::end: to.EndItem(e.value); break;
        }
    }
}

TTItemFields::TTItemFields(const uint8_t* header, const char* itemName) : name(itemName) {
    std::memcpy(bytes.data(), header, bytes.size());
}

const char* TTItemFields::GetNamePart() const { return NamePart(name.c_str()); }

void TTMemoryItemSource::ReadData(uint8_t* buffer, uint32_t size) {
    const size_t left = data.size() - position;
    // With 10 bytes held and fetches of 8, the calls yield 8 bytes, then 2 and six zeros, then
    // eight zeros; the fourth throws.
    const uint32_t n = size < left ? size : static_cast<uint32_t>(left);
    // The same rule as the archive reader's: only damaged sizes make a
    // decoder fetch twice past the end of its data.
    if (n == 0 && ++fetchesPastEnd > 1) throw TTDamagedDataException();
    if (n > 0) std::memcpy(buffer, data.data() + position, n);
    position += n;
    if (n < size) std::memset(buffer + n, 0, size - n);
}

TTMemoryItemSink::~TTMemoryItemSink() { budget->Give(held); }

void TTMemoryItemSink::WriteData(const uint8_t* buffer, uint32_t size) {
    if (!budget->Take(ticket, size)) throw TTJobAbandoned();
    // Counted before the copying, so the destructor still returns these bytes if an allocation
    // below throws.
    held += size;
    while (size > 0) {
        if (blocks.empty() || blocks.back().size() == kBlockSize) blocks.emplace_back();
        std::vector<uint8_t>& last = blocks.back();
        const size_t n = std::min<size_t>(size, kBlockSize - last.size());
        // A block grows as a vector does, but never past kBlockSize: most
        // items pack to far less than a block.
        if (last.size() + n > last.capacity())
            last.reserve(std::min<size_t>(kBlockSize, std::max<size_t>(2 * last.capacity(), last.size() + n)));
        last.insert(last.end(), buffer, buffer + n);
        buffer += n;
        size -= static_cast<uint32_t>(n);
    }
}

void TTMemoryItemSink::DiscardItemData() {
    budget->Give(held);
    // Zeroed so that the destructor does not give the same bytes back twice.
    held = 0;
    blocks.clear();
}
