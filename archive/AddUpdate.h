#pragma once
// Helpers of the add and update operations (the operations themselves are
// declared with the others in archive/Operations.h).
#include <cstdint>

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

// Whether an update copies a stored item: yes when its file is gone from
// the disk or not selected by the masks; a stored path with directories is
// kept exactly when not recursing (the walk would not add it again).
bool KeepOldItem(TTMaskList& masks, const char* storedName, bool recurse);

// Files of 4 GB or more cannot be stored (sizes are 32-bit): raises a
// message naming the first such file the walk of masks would add. Run
// before the new archive is opened, so that nothing is written.
void RefuseHugeFiles(TTMaskList& masks, bool recurse);
