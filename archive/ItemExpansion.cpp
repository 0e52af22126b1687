/*
 * Decodes one stored item to a file or to a checksum-only sink and turns the result into an
 * outcome code. ExpandStoredItem checks the version, opens the packed data stream and the output,
 * and leaves decoding and the checksum comparison to DecodeStoredItem. TTStandardExpander binds
 * both to a reader, its own progress callback and a workspace reused from item to item.
 */
#include "archive/ItemExpansion.h"

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveReader.h"
#include "archive/ItemStreams.h"
#include "archive/MethodCoders.h"
#include "archive/Operations.h"
#include "archive/ParallelItems.h"
#include "core/FileFunctions.h"

namespace {

// A nonzero decoder result is returned as it is, without comparing checksums, since the output is
// then incomplete.
template <class Item>
uint32_t DecodeStoredItem(const Item& item, TTInStream& input, TTCrcOutStream& output, TTProgressCallback& callback,
                          LzWorkspace* space) {
    int32_t result = DecodeWithMethod(item.GetMethod(), item.GetMethodParam(), item.GetPackedSize(),
                                      item.GetOriginalSize(), input, output, callback, true, space);
    if (result != 0) return static_cast<uint32_t>(result);
    // The chain is gone by now, so every byte has reached the output.
    return output.GetCrc() == item.GetDataCrc() ? kResultOk : kResultCrcError;
}

}  // namespace

template <class Item>
uint32_t ExpandStoredItem(const Item& item, TTItemDataSource& source, uint32_t mode, const TTOutputPlace& place,
                          bool replacing, TTProgressCallback& callback, LzWorkspace* space) {
    // This comes before StartItem and before any output is opened, so an item of another version
    // leaves the disk and the progress display alone.
    if (item.GetVersion() != qelformat::kVersion) return kResultUnknownMethod;
    callback.StartItem(item.GetNamePart());
    TTItemInStream input(source);
    uint32_t outcome;
    if (mode == kModeTest) {
        TTNullCrcOutStream output;
        outcome = DecodeStoredItem(item, input, output, callback, space);
    } else {
        TTExtractedFile output(place, replacing);
        outcome = DecodeStoredItem(item, input, output, callback, space);
        output.SetTimes(item.GetCreationTime(), item.GetLastAccessTime(), item.GetLastWriteTime());
        // Finish runs for complete data only, and its first argument tells whether the checksum
        // matched. An unknown method, or an exception from the decoder, leaves the block without
        // it.
        if (outcome == kResultOk || outcome == kResultCrcError)
            output.Finish(outcome == kResultOk, item.GetAttributes());
    }
    callback.EndItem(item.GetOriginalSize());
    return outcome;
}

// The template's body is visible only in this source file, so each item type used elsewhere needs
// an explicit instantiation here.
template uint32_t ExpandStoredItem<TTItemReader>(const TTItemReader&, TTItemDataSource&, uint32_t,
                                                 const TTOutputPlace&, bool, TTProgressCallback&, LzWorkspace*);
template uint32_t ExpandStoredItem<TTItemFields>(const TTItemFields&, TTItemDataSource&, uint32_t,
                                                 const TTOutputPlace&, bool, TTProgressCallback&, LzWorkspace*);

// The reader serves twice: as the header fields and as the source of the packed data.
uint32_t TTStandardExpander::ExpandItem(const TTOutputPlace& place, bool replacing) {
    return ExpandStoredItem(*reader, *reader, mode, place, replacing, *this, &workspace);
}

// Unlike ExpandItem, this neither checks the version nor calls StartItem or EndItem; the caller
// supplies both streams.
uint32_t TTStandardExpander::DecodeItem(TTInStream& input, TTCrcOutStream& output) {
    return DecodeStoredItem(*reader, input, output, *this, &workspace);
}
