// Listing of a solid archive: one line (three when verbose) per member that
// matches the masks, from the file records. Packed sizes exist only for the
// whole stream, so member lines show the unpacked size alone and the totals
// line shows the packed size only when every member was listed.
#include <cstdio>

#include "archive/Listing.h"
#include "archive/Operations.h"
#include "archive/SolidArchive.h"
#include "cli/Console.h"
#include "platform/Platform.h"

namespace {

void PrintEntry(const TTSolidArchiveReader& reader, bool verbose) {
    PrintEntryName(reader.GetName(), reader.GetNamePart(), verbose);
    PrintUnpackedOnly(reader.GetOriginalSize());
    PrintTime(reader.GetLastWriteTime());
    PrintAttributes(reader.GetAttributes());
    std::fputs(reader.IsGarbled() ? "*" : " ", stdout);
    std::printf("%c", '0' + reader.GetMethod());
    if (verbose) {
        std::printf("\n%23s", HostName(reader.GetHostOS()));
        std::printf(" %10u", unsigned{reader.GetMethodParam()});
        std::printf("  %u", 0u);
        std::printf(".%02u", unsigned{reader.GetVersion()} & 0xFFu);
        PrintTime(reader.GetCreationTime());
        PrintTime(reader.GetLastAccessTime());
    }
    std::fputs("\n", stdout);
}

}  // namespace

uint32_t ListSolid(TTSolidArchiveReader& reader, bool verbose) {
    uint32_t listed = 0;
    uint32_t listedSize = 0;
    const uint32_t count = reader.GetRecordCount();
    for (reader.FirstRecord(); !reader.AtEnd(); reader.NextRecord()) {
        if (!reader.CurrentMatches()) continue;
        if (listed == 0) PrintHeader(verbose);
        PrintEntry(reader, verbose);
        listed += 1;
        listedSize += reader.GetOriginalSize();
    }
    if (listed == 0) {
        std::fputs("No files", stdout);
    } else {
        std::printf("------------ ---------- ---------- -----\n%6lu files ", static_cast<unsigned long>(listed));
        if (listed == count)
            PrintSizes(reader.GetPackedSize(), listedSize);
        else
            PrintUnpackedOnly(listedSize);
    }
    std::fputs("\n", stdout);
    return kResultOk;
}
