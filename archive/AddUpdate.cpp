// The command a on standard archives: CreateArchive writes a new archive
// from the files the walk selects; UpdateArchive copies the stored items
// that stay, unchanged, and then adds the selected files anew.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/AddUpdate.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "archive/ItemCompression.h"
#include "archive/Operations.h"
#include "archive/ParallelItems.h"
#include "archive/ReportedProgress.h"
#include "archive/StatusText.h"
#include "core/Exceptions.h"
#include "core/FileFunctions.h"
#include "core/FileWalker.h"
#include "core/HeapBuffer.h"
#include "core/Masks.h"
#include "core/Names.h"
#include "platform/Platform.h"

namespace {

// True when the file the walk found at path is 4 GB or longer. The walk
// keeps only the low 32 bits of a size, so the entry is looked up again.
bool IsFourGigabytesOrMore(const char* path) {
    WIN32_FIND_DATAA data;
    FINDHANDLE search = FindFirstFileA(path, &data);
    if (!search) return false;
    const char* wanted = NamePart(path);
    bool huge = false;
    do {
        if (std::strcmp(data.cFileName, wanted) == 0) {
            huge = data.nFileSizeHigh != 0;
            break;
        }
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return huge;
}

}  // namespace

// The format stores 32-bit sizes: a file of 4 GB or more would be stored
// truncated. Such a file ends the command before anything is written.
void RefuseHugeFiles(TTMaskList& masks, bool recurse) {
    TTFileWalker walker(&masks, recurse, 0);
    while (walker.Next() == 0) {
        if (IsFourGigabytesOrMore(walker.GetDiskPath().c_str())) {
            std::string message =
                std::string("File too large (4 GB or more) for this archive format: ") + walker.GetPath();
            throw TTExceptionMessage(message.c_str());
        }
    }
}

// The first steps for a file from the disk: the item is begun with the
// walk's relative path and takes its times, attributes and size.
void BeginFileItem(TTFileWalker& walker, TTArchiveWriter& writer) {
    writer.BeginItem(walker.GetPath());
    writer.SetCreationTime(walker.GetCreationTime());
    writer.SetLastAccessTime(walker.GetLastAccessTime());
    writer.SetLastWriteTime(walker.GetLastWriteTime());
    writer.SetAttributes(walker.GetAttributes() & 0xFF);
    writer.SetOriginalSize(walker.GetSize());
}

uint32_t CopyItemData(TTItemReader& itemReader, TTArchiveWriter& writer) {
    TTHeapBuffer block(kBlockSize);
    uint32_t left = itemReader.GetPackedSize();
    while (left > 0) {
        uint32_t n = left < kBlockSize ? left : kBlockSize;
        itemReader.ReadRawData(block.Get(), n);
        writer.WriteRawData(block.Get(), n);
        left -= n;
    }
    return 0;
}

void ReportUnreadableDirectories(const TTFileWalker& walker, TTReporter& reporter) {
    for (const TTFileWalker::Unreadable& directory : walker.UnreadableDirectories()) {
        const std::string cause = directory.systemError != 0 ? std::strerror(directory.systemError) : "cannot be read";
        reporter.Skip("Skipped directory " + reporter.Shown(directory.path) + ": " + cause);
    }
}

std::set<std::string> NamesToAdd(TTMaskList& masks, bool recurse) {
    std::set<std::string> names;
    TTFileWalker walker(&masks, recurse, 0);
    while (walker.Next() == 0) names.insert(walker.GetPath());
    return names;
}

uint32_t CreateArchive(TTMaskList& masks, TTArchiveWriter& writer, bool recurse, const OperationContext& context) {
    TTReporter& reporter = context.reporter;
    reporter.Print("\nCreating archive : " + reporter.Shown(context.settings.archiveName) + "\n");

    TTFileWalker walker(&masks, recurse, 0);
    TTAddTotals totals;
    const uint32_t threads = AddThreadCount(context.settings);
    if (threads > 1) {
        AddFilesParallel(walker, nullptr, writer, true, threads, context, totals);
    } else {
        TTReportedProgress callback(reporter, kAddProgressStep);
        CandidateRing ring;  // carried through the items in walk order
        LzWorkspace workspace;  // the LZ blocks, allocated once for all items
        while (walker.Next() == 0) {
            BeginFileItem(walker, writer);
            const uint32_t size = writer.GetOriginalSize();
            reporter.Print(PaddedText("Adding " + reporter.Shown(walker.GetPath()), kSizeColumn) + SizeText(size));
            totals.sizeTotal += size;
            CompressItem(writer, walker.GetDiskPath().c_str(), callback, ring, context.settings, &workspace);
            const uint32_t packed = writer.GetPackedSize();
            reporter.Print(SizeText(packed));
            totals.packedTotal += packed;
            writer.EndItem();
            reporter.Print(RatioText(packed, size) + "\n");
            ++totals.files;
        }
    }
    ReportUnreadableDirectories(walker, reporter);
    const uint32_t files = totals.files;
    reporter.Print(TotalsStartText(files) + TotalsSizesText(totals.sizeTotal, totals.packedTotal));
    return files == 0 ? kResultNothingToAdd : kResultOk;
}

uint32_t UpdateArchive(TTMaskList& masks, TTItemReader& itemReader, TTArchiveWriter& writer, bool recurse,
                       const OperationContext& context) {
    TTReporter& reporter = context.reporter;
    reporter.Print("\nUpdating archive : " + reporter.Shown(context.settings.archiveName) + "\n");

    // An item is replaced exactly when the walk stores a file under its
    // name. The walk is made once up front; a file that appears later is
    // left out, so no name can end up twice in the archive.
    const std::set<std::string> added = NamesToAdd(masks, recurse);
    TTFileWalker walker(&masks, recurse, 0);
    // Kept items first, in their old order, copied without expanding them.
    while (itemReader.NextMatching() == 1) {
        const char* storedName = itemReader.GetName();
        if (added.count(storedName) != 0) continue;
        writer.BeginItem(storedName);
        CopyItemData(itemReader, writer);
        writer.CopyHeader(itemReader.GetHeader());
        writer.EndItem();
    }

    TTAddTotals totals;
    const uint32_t threads = AddThreadCount(context.settings);
    if (threads > 1) {
        AddFilesParallel(walker, &added, writer, false, threads, context, totals);
    } else {
        TTReportedProgress callback(reporter, kAddProgressStep);
        CandidateRing ring;  // carried through the items in walk order
        LzWorkspace workspace;  // the LZ blocks, allocated once for all items
        while (walker.Next() == 0) {
            if (added.count(walker.GetPath()) == 0) continue;
            BeginFileItem(walker, writer);
            reporter.Print(PaddedText("Adding " + reporter.Shown(walker.GetPath()), kPercentColumn));
            CompressItem(writer, walker.GetDiskPath().c_str(), callback, ring, context.settings, &workspace);
            writer.EndItem();
            reporter.Print(RatioText(writer.GetPackedSize(), writer.GetOriginalSize()) + "\n");
            ++totals.files;
        }
    }
    ReportUnreadableDirectories(walker, reporter);
    const uint32_t files = totals.files;
    reporter.Print("  " + std::to_string(files) + " file(s)\n");
    return files == 0 ? kResultNothingToAdd : kResultOk;
}
