// d on a standard archive from bytes: the items the mask "b*" matches are
// dropped and the others copied into an archive in memory. When the
// source reads without error, the copy must read back without error and
// hold exactly the kept items with their packed data unchanged. Then the
// same with every header CRC made to match.
#include <cstring>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "archive/Operations.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "core/MemoryFiles.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr const char* kDropped = "b*";

struct Item {
    std::string name;
    std::vector<uint8_t> packed;
};

// The items that d keeps with dropMask (every item for null), with their
// raw packed data; the reader's own matching decides.
std::vector<Item> KeptItems(TTInFile& file, const char* dropMask) {
    TTArchiveReader archive(file);
    TTMaskList masks;
    if (dropMask) masks.AddMask(dropMask);
    TTItemReader items(masks, archive);
    std::vector<Item> result;
    for (int r; (r = items.Next()) != 0;) {
        if (r == 1) continue;
        Item item{items.GetName(), std::vector<uint8_t>(items.GetPackedSize())};
        if (!item.packed.empty()) items.ReadRawData(item.packed.data(), static_cast<uint32_t>(item.packed.size()));
        result.push_back(std::move(item));
    }
    return result;
}

void Run(const uint8_t* data, size_t size) {
    std::vector<Item> kept;
    try {
        TTMemoryInFile file(data, size);
        TTArchiveReader probe(file);
        if (!probe.IsSignatureValid() || probe.IsSolid()) return;
        file.Seek(0);
        kept = KeptItems(file, kDropped);
    } catch (const TTException&) {
        return;  // a damaged source is refused before anything is written
    }

    TTMemoryOutFile copy;
    {
        TTMemoryInFile file(data, size);
        TTArchiveReader archive(file);
        TTMaskList masks;
        masks.AddMask(kDropped);
        TTItemReader items(masks, archive);
        TTArchiveWriter writer(copy, 0, "fuzz.qel");
        qelfuzz::QuietContext quiet;
        DeleteItems(items, writer, quiet.context);
    }
    TTMemoryInFile written(copy.data.data(), copy.data.size());
    std::vector<Item> back;
    try {
        back = KeptItems(written, nullptr);
    } catch (const TTException&) {
        qelfuzz::Fail("the copy does not read back");
    }
    qelfuzz::Check(back.size() == kept.size(), "the copy holds other items");
    for (size_t i = 0; i < back.size(); ++i) {
        qelfuzz::Check(back[i].name == kept[i].name, "a copied name differs");
        qelfuzz::Check(back[i].packed == kept[i].packed, "copied packed data differs");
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
