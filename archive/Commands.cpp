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
#include "cli/Console.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "platform/Platform.h"

namespace {

// Checked once the reader stands, before any item is read or line printed.
void RequireSignature(const TTArchiveReader& archive, const char* archiveName) {
    if (!archive.IsSignatureValid())
        throw TTExceptionCodeMessage(ExitCode::notArchive, (std::string(archiveName) + "\n is not .QEL archive ").c_str());
}

uint32_t ModeOf(char command) {
    return command == 'X' ? kModeExtractWithPaths : command == 'E' ? kModeExtractFlat : kModeTest;
}

}  // namespace

uint32_t RunReadCommand(char command, TTMaskList& masks, const char* archiveName, const char* password) {
    TTArchiveReader archive(archiveName);
    if (archive.IsSignatureValid() && archive.IsSolid())
        return RunSolidReadCommand(command, masks, archive, archiveName, password);
    TTItemReader reader(masks, archive);
    RequireSignature(archive, archiveName);
    if (command == 'L' || command == 'V') return ListStandard(reader, command == 'V');
    ReportArchive("Processing", archiveName);
    if (password) archive.SetPassword(password);
    return ExtractStandard(reader, ModeOf(command));
}

uint32_t RunDeleteCommand(TTMaskList& masks, const char* archiveName, const char* temporaryName) {
    TTArchiveReader archive(archiveName);
    RefuseSolidDelete(archive);
    TTItemReader reader(masks, archive);
    RequireSignature(archive, archiveName);
    // A leftover temporary file goes only now: a refused command leaves it.
    DeleteFileA(temporaryName);
    TTArchiveWriter writer(temporaryName, 0, archiveName);
    ReportArchive("Updating", archiveName);
    return DeleteItems(reader, writer);
}

uint32_t RunUpdateCommand(TTMaskList& masks, const char* archiveName, const char* temporaryName,
                          const char* password, bool recurse) {
    // Every stored item is visited; the command's masks decide what is kept.
    TTMaskList everything;
    everything.AddMask("*");
    TTArchiveReader archive(archiveName);
    RefuseSolidUpdate(archive);
    TTItemReader reader(everything, archive);
    RequireSignature(archive, archiveName);
    RefuseHugeFiles(masks, recurse);
    DeleteFileA(temporaryName);
    TTArchiveWriter writer(temporaryName, 0, archiveName);
    if (password) writer.SetPassword(password);
    return UpdateArchive(masks, reader, writer, recurse);
}

uint32_t RunCreateCommand(TTMaskList& masks, const char* archiveName, const char* temporaryName,
                          const char* password, bool recurse, bool solid) {
    RefuseHugeFiles(masks, recurse);
    DeleteFileA(temporaryName);
    if (solid) return RunSolidCreateCommand(masks, archiveName, temporaryName, password, recurse);
    TTArchiveWriter writer(temporaryName, 0, archiveName);
    if (password) writer.SetPassword(password);
    return CreateArchive(masks, writer, recurse);
}
