#pragma once
// The item expansion driver of standard archives: one item is checked for
// its format version, decoded with its method's decoder and inverse filters
// into a new file (or, when testing, a checksum-only sink), and its CRC-32
// compared with the stored one.
#include <cstdint>

#include "archive/ReportedProgress.h"
#include "core/CrcStreams.h"
#include "core/ExtractedFile.h"
#include "core/Streams.h"
#include "lz/LzWorkspace.h"

class TTItemDataSource;
class TTItemReader;

// Expands one stored item whose header fields item gives (a TTItemReader
// standing on it, or a TTItemFields copy) from the packed data source to
// place (ignored when testing; replacing as for TTStandardExpander), and
// reports through callback. Returns the outcome below.
// An LZ decoder takes its big blocks from space when there is one.
template <class Item>
uint32_t ExpandStoredItem(const Item& item, TTItemDataSource& source, uint32_t mode, const TTOutputPlace& place,
                          bool replacing, TTProgressCallback& callback, LzWorkspace* space = nullptr);

// Outcomes: 0 expanded with an equal checksum, 2 the checksum differs,
// 4 format version or method unknown.
class TTStandardExpander : public TTReportedProgress {
public:
    // mode: 0 extract with paths, 1 extract without paths, 2 test.
    TTStandardExpander(TTItemReader& source, uint32_t extractMode, TTReporter& console)
        : TTReportedProgress(console, 10000), reader(&source), mode(extractMode) {}

    // Expands the reader's current item to place (ignored when testing),
    // replacing what stands there when replacing is set (see
    // TTExtractedFile). The extracted file keeps its stored times and
    // attributes, also when its checksum differs and nothing stood there
    // before; an old file it was to replace stays when the checksum differs.
    uint32_t ExpandItem(const TTOutputPlace& place, bool replacing);
    // Decodes the current item's packed data from input into output and
    // compares the checksum.
    uint32_t DecodeItem(TTInStream& input, TTCrcOutStream& output);

private:
    TTItemReader* reader;  // not owned
    uint32_t mode;
    LzWorkspace workspace;  // the LZ decoders' blocks, allocated once for all items
};
