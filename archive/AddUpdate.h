#pragma once
// Helpers of the add and update operations (the operations themselves are
// declared with the others in archive/Operations.h).
#include <cstdint>
#include <set>
#include <string>

#include "archive/Operations.h"

class TTArchiveWriter;
class TTFileWalker;
class TTItemReader;
class TTMaskList;
class TTReporter;

// Begins an item for the walk's current file: its relative path, times,
// attributes (low 8 bits) and size.
void BeginFileItem(TTFileWalker& walker, TTArchiveWriter& writer);

// Copies the current stored item's packed bytes unchanged (no garbling on
// either side). Returns 0.
uint32_t CopyItemData(TTItemReader& itemReader, TTArchiveWriter& writer);

// Skips, with a warning naming each (and the cause), the directories the
// walk could not read.
void ReportUnreadableDirectories(const TTFileWalker& walker, TTReporter& reporter);

// The names the walk of masks would store, in a set.
std::set<std::string> NamesToAdd(TTMaskList& masks, bool recurse);

// Files of 4 GB or more cannot be stored (sizes are 32-bit): raises a
// message naming the first such file the walk of masks would add. Run
// before the new archive is opened, so that nothing is written.
void RefuseHugeFiles(TTMaskList& masks, bool recurse);

// Progress of the compressing side: the percentage of the current attempt,
// every 1% but no more often than every 1000 bytes.
constexpr uint32_t kAddProgressStep = 1000;

// What the add loops count: files added, their sizes and packed sizes
// (32-bit sums, wrapping as the totals line always has).
struct TTAddTotals {
    uint32_t files = 0;
    uint32_t sizeTotal = 0;
    uint32_t packedTotal = 0;
};

// Adds the files the walk yields (only those in *only, when given) with
// threads workers compressing side by side; the archive and what the
// reporter is given are those of adding them one by one. sizeColumns: the
// lines of a new archive (file size and packed size before the ratio)
// rather than those of an update (the ratio only).
void AddFilesParallel(TTFileWalker& walker, const std::set<std::string>* only, TTArchiveWriter& writer,
                      bool sizeColumns, uint32_t threads, const OperationContext& context, TTAddTotals& totals);
