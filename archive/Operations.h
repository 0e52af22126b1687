#pragma once
// The archive operations the command driver dispatches to, and the seam
// through which the driver reaches them.
//
// Operations return small result codes for outcomes that are not program
// failures (real failures are raised as TTException):
//   0 success, 2 a checksum differed, 3 delete left no item,
//   4 unknown method or format version, 5 add found no file to add,
//   6 the masks matched no member.
#include <cstdint>

#include "archive/ArchiveSettings.h"
#include "archive/Reporter.h"

class TTMaskList;
class TTArchiveReader;
class TTItemReader;
class TTArchiveWriter;
class TTSolidArchiveReader;
class TTSolidArchiveWriter;
class TTTemporaryArchive;

// Extract and test modes.
constexpr uint32_t kModeExtractWithPaths = 0;  // x
constexpr uint32_t kModeExtractFlat = 1;       // e
constexpr uint32_t kModeTest = 2;              // t

// Operation results.
constexpr uint32_t kResultOk = 0;
constexpr uint32_t kResultCrcError = 2;
constexpr uint32_t kResultArchiveEmpty = 3;
constexpr uint32_t kResultUnknownMethod = 4;
constexpr uint32_t kResultNothingToAdd = 5;
// The masks of l, v, x, e, t or d matched no member.
constexpr uint32_t kResultNothingMatched = 6;

// What every operation runs with: the settings of the command line, and the
// reporter through which it prints and asks. Neither is owned.
struct OperationContext {
    const ArchiveSettings& settings;
    TTReporter& reporter;
};

// Standard archives.
uint32_t CreateArchive(TTMaskList& masks, TTArchiveWriter& writer, bool recurse, const OperationContext& context);
uint32_t UpdateArchive(TTMaskList& masks, TTItemReader& itemReader, TTArchiveWriter& writer, bool recurse,
                       const OperationContext& context);
uint32_t DeleteItems(TTItemReader& itemReader, TTArchiveWriter& writer, const OperationContext& context);
uint32_t ExtractStandard(TTItemReader& reader, uint32_t mode, const OperationContext& context);
uint32_t ListStandard(TTItemReader& reader, bool verbose, const OperationContext& context);

// Solid archives.
uint32_t CreateSolidArchive(TTMaskList& masks, TTSolidArchiveWriter& writer, bool recurse,
                            const OperationContext& context);
uint32_t ExtractSolid(TTSolidArchiveReader& reader, uint32_t mode, const OperationContext& context);
uint32_t ListSolid(TTSolidArchiveReader& reader, bool verbose, const OperationContext& context);

// The seam between the driver (cli/Driver.cpp) and the archive classes.
//
// The driver parses the command line, checks that a read archive exists
// (code 5), forms the temporary name, interprets the result and puts the
// temporary file in place. Each Run*Command below builds the reader and
// writer objects on its own stack, runs one operation and returns its
// result; the objects, and so the files, are closed before it returns, also
// when an exception passes through. The readers and writers are opened here
// and nowhere else in the driver.
//
// Definitions: archive/Commands.cpp (the solid side in
// archive/SolidCommands.cpp).

// x, e, t, l, v. command is the upper-case letter. Opens the archive, picks
// the solid or standard reader, raises code 7 (name + "\n is not .QEL
// archive ") for a file that is not an archive; for X, E and T prints
// ReportArchive("Processing", ...) and sets the password (null: none), then
// runs ExtractSolid / ExtractStandard with the mode of the letter; for L
// and V runs ListSolid / ListStandard.
uint32_t RunReadCommand(char command, TTMaskList& masks, const char* archiveName,
                        const char* password, const OperationContext& context);

// The writing commands below get the temporary archive already claimed by
// the driver; they take its file for the writer only after every refusal,
// so that a refused command leaves a leftover temporary file as it was.
// The password (null: none) is set on the writer. On result 0 the writer's
// file has been flushed and closed, any failure of either raised.

// d. Refuses a solid archive ("Deleting in solid archive is not
// supported"), checks the signature (code 7), prints
// ReportArchive("Updating", ...) and runs DeleteItems on an item reader with
// masks. Sets no password.
uint32_t RunDeleteCommand(TTMaskList& masks, const char* archiveName, TTTemporaryArchive& temporary,
                          const OperationContext& context);

// a on an existing archive. Refuses a solid one ("Adding to solid archive is
// not supported"), checks the signature (code 7) and runs UpdateArchive with
// masks and an item reader whose own mask list holds only "*".
uint32_t RunUpdateCommand(TTMaskList& masks, const char* archiveName, TTTemporaryArchive& temporary,
                          const char* password, bool recurse, const OperationContext& context);

// a on a new archive: CreateSolidArchive when solid, else CreateArchive.
uint32_t RunCreateCommand(TTMaskList& masks, const char* archiveName, TTTemporaryArchive& temporary,
                          const char* password, bool recurse, bool solid, const OperationContext& context);
