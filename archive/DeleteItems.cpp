// The command d on standard archives: a copy of the archive without the
// items whose name part matches the masks. Kept items are copied byte for
// byte; the writer has no password, so their garble flag ends up clear.
#include <cstdio>
#include <string>

#include "archive/AddUpdate.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "archive/Operations.h"
#include "archive/StatusText.h"

uint32_t DeleteItems(TTItemReader& itemReader, TTArchiveWriter& writer, const OperationContext& context) {
    TTReporter& reporter = context.reporter;
    uint32_t deleted = 0, kept = 0;
    for (int r; (r = itemReader.Next()) != 0;) {
        if (r == 1) {
            reporter.Print(PaddedText("Deleting " + reporter.Shown(itemReader.GetName()), kPercentColumn) + "  Ok\n");
            ++deleted;
        } else {
            writer.BeginItem(itemReader.GetName());
            CopyItemData(itemReader, writer);
            ++kept;
            writer.CopyHeader(itemReader.GetHeader());
            writer.EndItem();
        }
    }
    reporter.Print("  " + std::to_string(deleted) + " file(s)\n");
    if (kept == 0) return kResultArchiveEmpty;
    return deleted == 0 ? kResultNothingMatched : kResultOk;
}
