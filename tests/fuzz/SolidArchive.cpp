// A solid archive from bytes: its header and catalogue read, listed and
// tested (with the seeds' password when the stream is garbled). Any failure
// must be one of the program's own exceptions.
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
        ListSolid(reader, size % 2 == 1);
    }
    TTMemoryInFile file(data, size);
    TTArchiveReader archive(file);
    TTSolidArchiveReader reader(masks, archive);
    if (garbled) archive.SetPassword(qelfuzz::kPassword);
    ExtractSolid(reader, kModeTest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTNewHandlerGuard guard;
    try {
        ListAndTest(data, size);
    } catch (const TTException&) {
    }
    return 0;
}
