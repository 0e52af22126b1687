#pragma once
// Helpers of the add and update operations (the operations themselves are
// declared with the others in archive/Operations.h).
#include <cstdint>
#include <set>
#include <string>

class TTArchiveWriter;
class TTFileWalker;
class TTItemReader;
class TTMaskList;

// Begins an item for the walk's current file: its relative path, times,
// attributes (low 8 bits) and size.
void BeginFileItem(TTFileWalker& walker, TTArchiveWriter& writer);

// Copies the current stored item's packed bytes unchanged (no garbling on
// either side). Returns 0.
uint32_t CopyItemData(TTItemReader& itemReader, TTArchiveWriter& writer);

// The names the walk of masks would store, in a set.
std::set<std::string> NamesToAdd(TTMaskList& masks, bool recurse);

// Files of 4 GB or more cannot be stored (sizes are 32-bit): raises a
// message naming the first such file the walk of masks would add. Run
// before the new archive is opened, so that nothing is written.
void RefuseHugeFiles(TTMaskList& masks, bool recurse);
