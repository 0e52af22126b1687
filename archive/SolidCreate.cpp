#include "archive/SolidCreate.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/AddUpdate.h"
#include "archive/MethodCoders.h"
#include "archive/Operations.h"
#include "archive/StatusText.h"
#include "core/Exceptions.h"
#include "core/FileWalker.h"
#include "core/Masks.h"

// ---- TTSolidInStream ------------------------------------------------------

TTSolidInStream::TTSolidInStream(const TTSolidCatalog& cat, TTSolidArchiveWriter& w, TTSolidCompressor& c)
    : catalog(&cat), writer(&w), compressor(&c) {
    writer->FirstRecord();
}

void TTSolidInStream::OpenNext() {
    // The encoder asked for more than the files hold: the stream length is
    // the catalogue's sum, so this is a broken contract, not damage.
    if (fileIndex == catalog->Count()) throw TTException();
    const TTCatalogEntry& entry = catalog->Entry(fileIndex);
    file = std::make_unique<TTFileCrcInStream>(entry.source.c_str());
    fileSize = entry.size;
    TTReporter& reporter = compressor->Reporter();
    if (fileIndex > 0) reporter.Print("    \n");
    reporter.Print(PaddedText("Adding " + reporter.Shown(entry.path), kSizeColumn) + SizeText(fileSize));
    compressor->ShowAgain();
    filePos = 0;
    fileIndex += 1;
}

uint32_t TTSolidInStream::Read(uint8_t* buffer, uint32_t size) {
    const uint32_t asked = size;
    while (size > 0) {
        if (filePos == fileSize) OpenNext();
        uint32_t n = std::min(size, fileSize - filePos);
        if (n > 0) file->Read(buffer, n);
        filePos += n;
        if (filePos == fileSize) {
            // An empty file in the middle gets its line and CRC 0 at once.
            writer->SetRecordDataCrc(file->GetCrc());
            file.reset();
            writer->NextRecord();
        }
        buffer += n;
        size -= n;
    }
    return asked;
}

// ---- TTSolidCompressor ----------------------------------------------------

void TTSolidCompressor::CompressSolid() {
    const ArchiveSettings& settings = context->settings;
    TTItemOutStream output(*writer);
    const uint32_t streamSize = writer->GetTotalSize();
    BeginProgress(streamSize);

    if (streamSize == 0) {
        // Only empty files: no stream, no file opened, no line printed.
        TTSolidInStream input(*catalog, *writer, *this);
        writer->SetPackedSize(0);
        writer->SetMethod(0);
        writer->SetMethodParam(0);
        return;
    }

    // The method guess is not used for solid streams.
    const MethodChain& chain = settings.methodChain;
    uint32_t index = 0;
    uint32_t method = chain.methods[0];
    CandidateRing ring;  // carried from each attempt to the next
    for (;;) {
        {
            TTSolidInStream input(*catalog, *writer, *this);
            TTSolidErrorGuard guarded(output);
            {
                TTSolidGuardScope scope(guard, guarded);
                EncodeWithMethod(method, input, streamSize, guarded, this, ring, settings);
            }
            // The encoder writes its closing bytes when destroyed.
            guarded.RaiseFailure();
            Reporter().Print("    \n");
        }
        if (output.GetCount() < streamSize) break;
        index += 1;
        if (index >= chain.count) break;  // the last method's result stands
        // Every attempt reads all files again from the first.
        method = chain.methods[index];
        writer->RestartData();
        output.Restart();
    }
    writer->SetPackedSize(output.GetCount());
    writer->SetMethod(static_cast<uint8_t>(method));
    writer->SetMethodParam(MethodParamFor(method, settings));
}

// ---- CreateSolidArchive ---------------------------------------------------

namespace {

const char* const kFilesChanged = "The files changed while the solid archive was made";

// Relative paths of the files the walk yields, sorted.
std::vector<std::string> WalkPaths(TTMaskList& masks, bool recurse) {
    std::vector<std::string> paths;
    TTFileWalker walker(&masks, recurse, 0);
    while (walker.Next() == 0) paths.emplace_back(walker.GetPath());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

uint32_t CreateSolidArchive(TTMaskList& masks, TTSolidArchiveWriter& writer, bool recurse,
                            const OperationContext& context) {
    TTReporter& reporter = context.reporter;
    reporter.Print("\nCreating archive : " + reporter.Shown(context.settings.archiveName) + "\n");

    // First walk: count. The records are sized from it, so the second walk
    // must find the same files; if it does not, no archive is written from
    // a list that describes other files than those it holds.
    const std::vector<std::string> counted = WalkPaths(masks, recurse);
    const uint32_t count = static_cast<uint32_t>(counted.size());

    TTSolidCatalog catalog(count);
    uint64_t sum = 0;
    std::vector<std::string> collected;
    {
        TTFileWalker walker(&masks, recurse, 0);
        while (walker.Next() == 0) {
            if (catalog.Count() == count) throw TTExceptionMessage(kFilesChanged);
            catalog.Add(walker.GetAttributes(), walker.GetCreationTime(), walker.GetLastAccessTime(),
                        walker.GetLastWriteTime(), walker.GetSize(), walker.GetPath(), walker.GetDiskPath());
            collected.emplace_back(walker.GetPath());
            sum += walker.GetSize();
        }
        ReportUnreadableDirectories(walker, reporter);
    }
    std::sort(collected.begin(), collected.end());
    if (collected != counted) throw TTExceptionMessage(kFilesChanged);
    // The stream's length is a 32-bit field; a larger sum would lose data.
    if (sum > 0xFFFFFFFFu) throw TTExceptionMessage("The files are too large for one solid archive");
    catalog.Sort();

    writer.AllocateRecords(count);
    writer.SetTotalSize(static_cast<uint32_t>(sum));
    uint32_t sizeTotal = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TTCatalogEntry& entry = catalog.Entry(i);
        writer.SetRecordName(entry.path.c_str());
        writer.SetRecordCreationTime(entry.creationTime);
        writer.SetRecordLastAccessTime(entry.lastAccessTime);
        writer.SetRecordLastWriteTime(entry.lastWriteTime);
        writer.SetRecordAttributes(entry.attributes);
        writer.SetRecordOriginalSize(entry.size);
        writer.NextRecord();
        sizeTotal += entry.size;
    }

    TTSolidCompressor compressor(writer, catalog, context);
    compressor.CompressSolid();

    writer.Finish();
    const uint32_t packed = writer.GetPackedSize();

    reporter.Print(TotalsStartText(count) + TotalsSizesText(sizeTotal, packed));
    return count == 0 ? kResultNothingToAdd : kResultOk;
}
