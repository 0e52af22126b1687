// The seam between the command driver and the archive classes: each command
// builds its readers and writers on its own stack, runs one operation and
// returns its result; the objects, and so the files, are closed before it
// returns, also when an exception passes through.
#include <string>

#include "archive/AddUpdate.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "archive/Operations.h"
#include "archive/SolidCommands.h"
#include "archive/StatusText.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "core/TemporaryArchive.h"
#include "platform/Platform.h"

namespace {

// Checked once the reader stands, before any item is read or line printed.
void RequireSignature(const TTArchiveReader& archive, const char* archiveName, TTReporter& reporter) {
    if (!archive.IsSignatureValid())
        throw TTExceptionCodeMessage(ExitCode::notArchive,
                                     (reporter.Shown(archiveName) + "\n is not .QEL archive ").c_str());
}

uint32_t ModeOf(char command) {
    return command == 'X' ? kModeExtractWithPaths : command == 'E' ? kModeExtractFlat : kModeTest;
}

}  // namespace

uint32_t RunReadCommand(char command, TTMaskList& masks, const char* archiveName, const char* password,
                        const OperationContext& context) {
    TTArchiveReader archive(archiveName);
    if (archive.IsSignatureValid() && archive.IsSolid())
        return RunSolidReadCommand(command, masks, archive, archiveName, password, context);
    TTItemReader reader(masks, archive);
    RequireSignature(archive, archiveName, context.reporter);
    if (command == 'L' || command == 'V') return ListStandard(reader, command == 'V', context);
    context.reporter.Print(ArchiveLine("Processing", context.reporter.Shown(archiveName)));
    if (password) archive.SetPassword(password);
    return ExtractStandard(reader, ModeOf(command), context);
}

namespace {

// The writer's file is flushed and closed, failures raised, before a
// result that puts it in the archive's place goes back to the driver.
uint32_t Closed(uint32_t result, TTArchiveWriter& writer) {
    if (result == kResultOk) writer.CloseFile();
    return result;
}

}  // namespace

uint32_t RunDeleteCommand(TTMaskList& masks, const char* archiveName, TTTemporaryArchive& temporary,
                          const OperationContext& context) {
    TTArchiveReader archive(archiveName);
    RefuseSolidDelete(archive);
    TTItemReader reader(masks, archive);
    RequireSignature(archive, archiveName, context.reporter);
    // A leftover temporary file goes only now: a refused command leaves it.
    TTArchiveWriter writer(temporary.OpenForWriter(), 0, archiveName);
    context.reporter.Print(ArchiveLine("Updating", context.reporter.Shown(archiveName)));
    return Closed(DeleteItems(reader, writer, context), writer);
}

uint32_t RunUpdateCommand(TTMaskList& masks, const char* archiveName, TTTemporaryArchive& temporary,
                          const char* password, bool recurse, const OperationContext& context) {
    // Every stored item is visited; the command's masks decide what is kept.
    TTMaskList everything;
    everything.AddMask("*");
    TTArchiveReader archive(archiveName);
    RefuseSolidUpdate(archive);
    TTItemReader reader(everything, archive);
    RequireSignature(archive, archiveName, context.reporter);
    RefuseHugeFiles(masks, recurse);
    TTArchiveWriter writer(temporary.OpenForWriter(), 0, archiveName);
    if (password) writer.SetPassword(password);
    return Closed(UpdateArchive(masks, reader, writer, recurse, context), writer);
}

uint32_t RunCreateCommand(TTMaskList& masks, const char* archiveName, TTTemporaryArchive& temporary,
                          const char* password, bool recurse, bool solid, const OperationContext& context) {
    RefuseHugeFiles(masks, recurse);
    if (solid) return RunSolidCreateCommand(masks, archiveName, temporary, password, recurse, context);
    TTArchiveWriter writer(temporary.OpenForWriter(), 0, archiveName);
    if (password) writer.SetPassword(password);
    return Closed(CreateArchive(masks, writer, recurse, context), writer);
}
