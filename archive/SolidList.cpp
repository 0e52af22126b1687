// Listing of a solid archive: one line (three when verbose) per member that
// matches the masks, from the file records. Packed sizes exist only for the
// whole stream, so member lines show the unpacked size alone and the totals
// line shows the packed size only when every member was listed.
#include <cstdio>

#include "archive/Listing.h"
#include "archive/Operations.h"
#include "archive/SolidArchive.h"
#include "platform/Platform.h"

uint32_t ListSolid(TTSolidArchiveReader& reader, bool verbose, const OperationContext& context) {
    TTReporter& reporter = context.reporter;
    uint32_t listed = 0;
    uint32_t listedSize = 0;
    const uint32_t count = reader.GetRecordCount();
    for (reader.FirstRecord(); !reader.AtEnd(); reader.NextRecord()) {
        if (!reader.CurrentMatches()) continue;
        if (listed == 0) reporter.Print(HeaderText(verbose));
        reporter.Print(EntryNameText(reporter, reader.GetName(), reader.GetNamePart(), verbose) +
                       UnpackedOnlyText(reader.GetOriginalSize()) + TimeText(reader.GetLastWriteTime()) +
                       AttributesText(reader.GetAttributes()) +
                       EntryTailText(reader.IsGarbled(), reader.GetMethod(), verbose, reader.GetHostOS(),
                                     reader.GetMethodParam(), reader.GetVersion(), reader.GetCreationTime(),
                                     reader.GetLastAccessTime()));
        listed += 1;
        listedSize += reader.GetOriginalSize();
    }
    if (listed == 0) {
        reporter.Print("No files\n");
    } else {
        char line[64];
        std::snprintf(line, sizeof line, "------------ ---------- ---------- -----\n%6lu files ",
                      static_cast<unsigned long>(listed));
        reporter.Print(line + (listed == count ? SizesText(reader.GetPackedSize(), listedSize)
                                               : UnpackedOnlyText(listedSize)) +
                       "\n");
    }
    return listed == 0 ? kResultNothingMatched : kResultOk;
}
