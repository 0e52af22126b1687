#include "archive/ItemExpansion.h"

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveReader.h"
#include "archive/ItemStreams.h"
#include "archive/MethodCoders.h"
#include "archive/Operations.h"
#include "core/FileFunctions.h"

uint32_t TTStandardExpander::ExpandItem(const TTOutputPlace& place, bool replacing) {
    if (reader->GetVersion() != qelformat::kVersion) return kResultUnknownMethod;
    StartItem(reader->GetNamePart());
    TTItemInStream input(*reader);
    uint32_t outcome;
    if (mode == kModeTest) {
        TTNullCrcOutStream output;
        outcome = DecodeItem(input, output);
    } else {
        TTExtractedFile output(place, replacing);
        outcome = DecodeItem(input, output);
        output.SetTimes(reader->GetCreationTime(), reader->GetLastAccessTime(), reader->GetLastWriteTime());
        if (outcome == kResultOk || outcome == kResultCrcError)
            output.Finish(outcome == kResultOk, reader->GetAttributes());
    }
    EndItem(reader->GetOriginalSize());
    return outcome;
}

uint32_t TTStandardExpander::DecodeItem(TTInStream& input, TTCrcOutStream& output) {
    int32_t result = DecodeWithMethod(reader->GetMethod(), reader->GetMethodParam(), reader->GetPackedSize(),
                                      reader->GetOriginalSize(), input, output, *this);
    if (result != 0) return static_cast<uint32_t>(result);
    // The chain is gone by now, so every byte has reached the output.
    return output.GetCrc() == reader->GetDataCrc() ? kResultOk : kResultCrcError;
}
