#pragma once
// The solid side of the commands: what the command driver's seam runs once
// it has opened an archive and found it solid, or is asked for a new solid
// archive; and the refusals of the commands a solid archive does not allow.
#include <cstdint>

struct OperationContext;
class TTArchiveReader;
class TTMaskList;
class TTTemporaryArchive;

// x, e, t, l, v on a solid archive (archive is open, its signature valid and
// solid). Reads and checks header and catalogue, then for X, E and T prints
// the "Processing" line, sets the password (null: none) and runs
// ExtractSolid with the letter's mode; for L and V runs ListSolid.
uint32_t RunSolidReadCommand(char command, TTMaskList& masks, TTArchiveReader& archive,
                             const char* archiveName, const char* password, const OperationContext& context);

// a -s on a new archive: writes it to the temporary file with
// CreateSolidArchive, and flushes and closes it when that succeeds.
uint32_t RunSolidCreateCommand(TTMaskList& masks, const char* archiveName, TTTemporaryArchive& temporary,
                               const char* password, bool recurse, const OperationContext& context);

// Solid archives are written once: a and d on one raise TTExceptionMessage
// ("Adding to solid archive is not supported", "Deleting in solid archive is
// not supported"; exit code 1) before anything is written.
void RefuseSolidUpdate(const TTArchiveReader& archive);
void RefuseSolidDelete(const TTArchiveReader& archive);
