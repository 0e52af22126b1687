/*
 * Runs the commands on solid archives by building the reader or writer and handing it to the
 * listing, extraction or creation code, whose result code is returned. Failures pass through to
 * the caller as exceptions. The two refusals return quietly when the archive is not solid.
 */
#include "archive/SolidCommands.h"

#include "archive/ArchiveReader.h"
#include "archive/Operations.h"
#include "archive/SolidArchive.h"
#include "archive/StatusText.h"
#include "core/Exceptions.h"
#include "core/TemporaryArchive.h"

uint32_t RunSolidReadCommand(char command, TTMaskList& masks, TTArchiveReader& archive,
                             const char* archiveName, const char* password, const OperationContext& context) {
    // The constructor checks header and catalogue, so a damaged one raises before the "Processing"
    // line is printed.
    TTSolidArchiveReader reader(masks, archive);
    if (command == 'L' || command == 'V') return ListSolid(reader, command == 'V', context);
    context.reporter.Print(ArchiveLine("Processing", context.reporter.Shown(archiveName)));
    if (password) archive.SetPassword(password);
    // L and V have returned above, so every letter other than X and E runs as a test.
    const uint32_t mode = command == 'X' ? kModeExtractWithPaths : command == 'E' ? kModeExtractFlat : kModeTest;
    return ExtractSolid(reader, mode, context);
}

uint32_t RunSolidCreateCommand(TTMaskList& masks, const char* archiveName, TTTemporaryArchive& temporary,
                               const char* password, bool recurse, const OperationContext& context) {
    TTSolidArchiveWriter writer(temporary.OpenForWriter(), 0, archiveName);
    if (password) writer.SetPassword(password);
    const uint32_t result = CreateSolidArchive(masks, writer, recurse, context);
    // With no files to add the result is kResultNothingToAdd, and the archive is not flushed and
    // closed here.
    if (result == kResultOk) writer.CloseFile();
    return result;
}

void RefuseSolidUpdate(const TTArchiveReader& archive) {
    if (archive.IsSolid()) throw TTExceptionMessage("Adding to solid archive is not supported");
}

void RefuseSolidDelete(const TTArchiveReader& archive) {
    if (archive.IsSolid()) throw TTExceptionMessage("Deleting in solid archive is not supported");
}
