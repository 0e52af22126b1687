// A standard archive from bytes: walked, listed (brief and verbose) and
// tested, garbled items with the seeds' password; then the same with every
// header CRC made to match. Any failure must be one of the program's own
// exceptions.
#include <cstring>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/Operations.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "core/MemoryFiles.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Walks every item and reports whether one is garbled.
bool AnyGarbled(const uint8_t* data, size_t size) {
    TTMemoryInFile file(data, size);
    TTArchiveReader archive(file);
    TTMaskList masks;
    masks.AddMask("*");
    TTItemReader items(masks, archive);
    bool garbled = false;
    while (items.Next() != 0) garbled = garbled || items.IsGarbled();
    return garbled;
}

void ListAndTest(const uint8_t* data, size_t size, bool verbose, const char* password) {
    TTMemoryInFile file(data, size);
    TTArchiveReader archive(file);
    if (!archive.IsSignatureValid() || archive.IsSolid()) return;
    TTMaskList masks;
    masks.AddMask("*");
    {
        TTItemReader items(masks, archive);
        ListStandard(items, verbose, qelfuzz::QuietContext().context);
    }
    archive.file.Seek(0);
    archive.position = qelformat::kSignatureSize;
    if (password) archive.SetPassword(password);
    TTItemReader items(masks, archive);
    qelfuzz::QuietContext quiet;
    ExtractStandard(items, kModeTest, quiet.context);
}

void Run(const uint8_t* data, size_t size) {
    bool garbled = false;
    try {
        garbled = AnyGarbled(data, size);
    } catch (const TTException&) {
    }
    try {
        ListAndTest(data, size, size % 2 == 1, garbled ? qelfuzz::kPassword : nullptr);
    } catch (const TTException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTNewHandlerGuard guard;
    Run(data, size);
    // Again with every header CRC made to match.
    const std::vector<uint8_t> sealed = qelfuzz::SealStandard(data, size);
    if (size > 0 && std::memcmp(sealed.data(), data, size) != 0) Run(sealed.data(), sealed.size());
    return 0;
}
