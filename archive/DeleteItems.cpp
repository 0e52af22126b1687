// The command d on standard archives: a copy of the archive without the
// items whose name part matches the masks. Kept items are copied byte for
// byte; the writer has no password, so their garble flag ends up clear.
#include <cstdio>
#include <string>

#include "archive/AddUpdate.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "archive/Operations.h"
#include "cli/Console.h"

uint32_t DeleteItems(TTItemReader& itemReader, TTArchiveWriter& writer) {
    uint32_t deleted = 0, kept = 0;
    for (int r; (r = itemReader.Next()) != 0;) {
        if (r == 1) {
            std::string text = std::string("Deleting ") + itemReader.GetName();
            PrintPadded(text.c_str(), kPercentColumn);
            std::fputs("  Ok\n", stdout);
            ++deleted;
        } else {
            writer.BeginItem(itemReader.GetName());
            CopyItemData(itemReader, writer);
            ++kept;
            writer.CopyHeader(itemReader.GetHeader());
            writer.EndItem();
        }
    }
    std::printf("  %lu file(s)", static_cast<unsigned long>(deleted));
    return kept == 0 ? kResultArchiveEmpty : kResultOk;
}
