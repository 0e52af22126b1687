/*
 * Extracts or tests a solid archive, whose members share one compressed stream, by decoding that
 * stream once and cutting the output into members. ExtractSolid builds the catalogue from the file
 * records and then has ExpandSolid decode through an error guard into the splitter. The splitter's
 * Write starts and ends members as their byte counts fill up, and FinishMembers handles the empty
 * ones left at the end. Catalogue order must match stream order, because the sizes alone mark
 * where one member stops and the next begins.
 */
#include "archive/SolidExtract.h"

#include <cstdio>
#include <cstring>

#include "archive/Extraction.h"
#include "archive/MethodCoders.h"
#include "archive/Operations.h"
#include "archive/StatusText.h"
#include "core/Exceptions.h"
#include "core/FileFunctions.h"
#include "platform/Platform.h"


// ---- TTMemberSplitter -----------------------------------------------------

std::string TTMemberSplitter::PrepareMember(const char* name, uint32_t& memberKind) {
    const OperationContext& context = operation->Context();
    TTReporter& reporter = context.reporter;
    if (memberKind == kMemberTest) return "Testing    " + reporter.Shown(name);
    if (memberKind == kMemberSkip) return "Skipping   " + reporter.Shown(name);

    std::string path, status;
    if (!PlaceMember(catalog->Entry(memberIndex).source.c_str(), name, context, outputPlace, path, replacing,
                     status)) {
        // memberKind refers to the caller's kind, so this change makes StartMember choose the
        // discarding output instead of opening a file.
        memberKind = kMemberSkip;
        return "Skipping   " + reporter.Shown(name);
    }
    return status;
}

void TTMemberSplitter::StartMember() {
    // More decoded data than the members account for: the stream is damaged.
    if (memberIndex >= catalog->Count()) throw TTDamagedDataException();
    const TTCatalogEntry& entry = catalog->Entry(memberIndex);
    if (catalog->Selected(memberIndex))
        kind = mode == kModeExtractWithPaths ? kMemberExtractWithPath
             : mode == kModeExtractFlat      ? kMemberExtractFlat
                                             : kMemberTest;
    else
        kind = kMemberSkip;
    TTReporter& reporter = operation->Reporter();
    // Ends the line of the previous member, which EndMember left open after Ok; ExpandSolid ends
    // the last one.
    if (memberIndex > 0) reporter.Print("    \n");
    std::string status = PrepareMember(entry.path.c_str(), kind);
    // kind is read again here because PrepareMember may have turned an extraction into a skip.
    if (kind == kMemberExtractWithPath || kind == kMemberExtractFlat) {
        auto file = std::make_unique<TTExtractedFile>(outputPlace, replacing);
        fileOutput = file.get();
        output = std::move(file);
    } else {
        fileOutput = nullptr;
        // Skipped members also get a CRC, so damage in an unselected member stops the run too.
        output = std::make_unique<TTNullCrcOutStream>();
    }
    memberSize = entry.size;
    reporter.Print(PaddedText(status, kSizeColumn) + SizeText(memberSize));
    operation->ShowAgain();
    written = 0;
    open = true;
}

void TTMemberSplitter::EndMember() {
    const TTCatalogEntry& entry = catalog->Entry(memberIndex);
    if (fileOutput) fileOutput->SetTimes(entry.creationTime, entry.lastAccessTime, entry.lastWriteTime);
    // A member whose CRC differs is closed by the unwinding: a file it was
    // to replace stays, a new one stays as written.
    if (output->GetCrc() != catalog->DataCrc(memberIndex)) throw TTDamagedDataException();
    if (fileOutput) fileOutput->Finish(true, entry.attributes);
    output.reset();
    operation->Reporter().Print("      Ok ");
    // It pointed at the object output just destroyed, so it must not keep its value.
    fileOutput = nullptr;
    memberIndex += 1;
    open = false;
}

uint32_t TTMemberSplitter::Write(const uint8_t* data, uint32_t n) {
    const uint32_t handed = n;
    while (n > 0) {
        if (!open) StartMember();
        // Takes no more than the current member still lacks: with size 10, 4 written and 20 bytes
        // arriving, 6 go here and the other 14 to the following members.
        uint32_t m = std::min(n, memberSize - written);
        if (m > 0) {
            output->Write(data, m);
            written += m;
            data += m;
            n -= m;
        }
        // Also true at once for a member of size 0, which is closed without taking a byte so the
        // loop can move on to the next.
        if (written == memberSize) EndMember();
    }
    return handed;
}

void TTMemberSplitter::FinishMembers() {
    // Only members of size 0 can be left once all bytes are delivered; a
    // member still short of bytes means the stream ended early.
    if (open) throw TTDamagedDataException();
    while (memberIndex < catalog->Count()) {
        StartMember();
        if (memberSize != 0) throw TTDamagedDataException();
        EndMember();
    }
}

// ---- Expansion ------------------------------------------------------------

uint32_t TTSolidExtraction::DecodeSolid(TTInStream& input, TTOutStream& output) {
    // The store decoder and the size-taking filters all get the stream's
    // total; the progress begins in ExpandSolid, so RunCoder leaves it out.
    return static_cast<uint32_t>(DecodeWithMethod(reader->GetMethod(), reader->GetMethodParam(),
                                                  reader->GetPackedSize(), total, input, output, *this,
                                                  false));
}

uint32_t TTSolidExtraction::ExpandSolid() {
    BeginProgress(total);
    if (reader->GetVersion() != 3) return kResultUnknownMethod;
    if (!IsKnownMethod(reader->GetMethod())) return kResultUnknownMethod;
    TTItemInStream input(*reader);
    TTMemberSplitter splitter(*catalog, *this, mode);
    TTSolidErrorGuard guarded(splitter);
    uint32_t outcome;
    {
        // Lets Progress find the guard and raise a stored failure while the decoder is still
        // running; the scope closes before the guard goes away.
        TTSolidGuardScope scope(guard, guarded);
        outcome = DecodeSolid(input, guarded);
    }
    // A failure met while the decoder was destroyed (it hands over its last
    // output then) comes out here.
    guarded.RaiseFailure();
    if (outcome != 0) return outcome;
    splitter.FinishMembers();
    Reporter().Print("    \n");
    return kResultOk;
}

uint32_t ExtractSolid(TTSolidArchiveReader& reader, uint32_t mode, const OperationContext& context) {
    const uint32_t count = reader.GetRecordCount();
    TTSolidCatalog catalog(count, TTSolidCatalog::Extraction);
    uint32_t total = 0;
    uint32_t selectedCount = 0;
    uint32_t selectedSize = 0;
    // Unselected members are catalogued too, since their sizes are needed to find where the
    // selected ones start.
    for (reader.FirstRecord(); !reader.AtEnd(); reader.NextRecord()) {
        const char* name = mode == kModeExtractFlat ? FlatName(reader.GetName()) : reader.GetName();
        const bool selected = reader.CurrentMatches();
        catalog.Add(reader.GetAttributes(), reader.GetCreationTime(), reader.GetLastAccessTime(),
                    reader.GetLastWriteTime(), reader.GetOriginalSize(), name, selected, reader.GetDataCrc(),
                    reader.GetName());
        total += reader.GetOriginalSize();
        if (selected) {
            selectedCount += 1;
            selectedSize += reader.GetOriginalSize();
        }
    }

    TTSolidExtraction operation(mode, reader, catalog, total, context);
    const uint32_t outcome = operation.ExpandSolid();
    if (outcome != kResultOk) return outcome;

    std::string totals = TotalsStartText(selectedCount);
    char sizes[64];
    std::snprintf(sizes, sizeof sizes, "%10lu", static_cast<unsigned long>(selectedSize));
    totals += sizes;
    // The packed size belongs to the whole stream, so it and the ratio are shown just when every
    // member was selected.
    if (selectedCount == count) {
        const uint32_t packed = reader.GetPackedSize();
        std::snprintf(sizes, sizeof sizes, " %10lu ", static_cast<unsigned long>(packed));
        totals += sizes + RatioText(packed, total);
    }
    context.reporter.Print(totals + "\n");
    // With nothing selected the stream has still been decoded and checked, and the totals line
    // printed, before this result is returned.
    return selectedCount == 0 ? kResultNothingMatched : kResultOk;
}
