// A solid archive from bytes: its header and catalogue read, listed and
// tested (with the seeds' password when the stream is garbled); then the
// same with the header and catalogue CRCs made to match. Any failure must be
// one of the program's own exceptions.
#include <cstring>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/Operations.h"
#include "archive/SolidArchive.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "core/MemoryFiles.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void ListAndTest(const uint8_t* data, size_t size) {
    TTMaskList masks;
    masks.AddMask("*");
    bool garbled = false;
    {
        TTMemoryInFile file(data, size);
        TTArchiveReader archive(file);
        if (!archive.IsSignatureValid() || !archive.IsSolid()) return;
        TTSolidArchiveReader reader(masks, archive);
        garbled = reader.IsGarbled();
        ListSolid(reader, size % 2 == 1, qelfuzz::QuietContext().context);
    }
    TTMemoryInFile file(data, size);
    TTArchiveReader archive(file);
    TTSolidArchiveReader reader(masks, archive);
    if (garbled) archive.SetPassword(qelfuzz::kPassword);
    qelfuzz::QuietContext quiet;
    ExtractSolid(reader, kModeTest, quiet.context);
}

void Run(const uint8_t* data, size_t size) {
    try {
        ListAndTest(data, size);
    } catch (const TTException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTNewHandlerGuard guard;
    Run(data, size);
    // Again with the header and catalogue CRCs made to match.
    const std::vector<uint8_t> sealed = qelfuzz::SealSolid(data, size);
    if (size > 0 && std::memcmp(sealed.data(), data, size) != 0) Run(sealed.data(), sealed.size());
    return 0;
}
