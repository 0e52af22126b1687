// The process entry and the command driver: banner, command line, dispatch
// to the archive operations, and the temporary-file protocol that keeps an
// existing archive intact until its replacement is complete.
#include "cli/Driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/Operations.h"
#include "cli/ArchiveSettings.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ErrorReport.h"
#include "core/Exceptions.h"
#include "core/FileFunctions.h"
#include "core/Masks.h"
#include "core/TemporaryArchive.h"
#include "platform/Platform.h"

#ifndef QEL_VERSION
#define QEL_VERSION "1.0.0"
#endif

namespace {

// Reading commands and d need the archive to exist.
void RequireArchive(const char* archiveName) {
    if (!FileExists(archiveName))
        throw TTExceptionCodeMessage(ExitCode::archiveNotFound, (std::string("Can't find \n") + archiveName).c_str());
}

// The end of a writing command: result 0 puts the new archive in place with
// one atomic rename after the data has reached the device, so that at any
// moment the archive name holds either the old or the new archive (a failed
// replacement is reported as a file error and leaves the old archive); any
// other result discards the temporary file, and result 3 (nothing left after
// a delete) removes the archive as well.
void FinishWriting(uint32_t result, TTTemporaryArchive& temporary, const char* archiveName) {
    if (result == kResultOk) {
        temporary.Commit();
        return;
    }
    temporary.Discard();
    if (result == kResultArchiveEmpty) {
        std::fputs("\nDeleting empty archive ", stdout);
        std::fputs(archiveName, stdout);
        DeleteFileA(archiveName);
    }
}

void ReadCommand(char letter, TTMaskList& masks, const SwitchParser& parser) {
    const char* archiveName = archiveSettings.archiveName;
    RequireArchive(archiveName);
    const bool extractOrTest = letter == 'X' || letter == 'E' || letter == 'T';
    const char* password = nullptr;
    if (extractOrTest && parser.Found(kSwitchGarble))
        password = parser.Argument(kSwitchGarble).c_str();
    if (letter == 'X' || letter == 'E') ApplyExtractSettings(parser, archiveSettings);

    const uint32_t result = RunReadCommand(letter, masks, archiveName, password);
    if (!extractOrTest) return;
    if (result == kResultCrcError) throw TTDamagedDataException();
    if (result == kResultUnknownMethod) throw TTExceptionCodeMessage(ExitCode::unknownMethod, "ERROR: unknown method");
    if (result == kResultSkipped) throw TTExceptionMessage("Some members were skipped");
}

void DeleteCommand(TTMaskList& masks) {
    const char* archiveName = archiveSettings.archiveName;
    RequireArchive(archiveName);
    TTTemporaryArchive temporary(TemporaryArchiveName(archiveName).c_str(), archiveName);
    const uint32_t result = RunDeleteCommand(masks, archiveName, temporary);
    FinishWriting(result, temporary, archiveName);
}

void AddCommand(TTMaskList& masks, const SwitchParser& parser) {
    ApplyAddSettings(parser, archiveSettings);

    const char* archiveName = archiveSettings.archiveName;
    const std::string temporaryName = TemporaryArchiveName(archiveName);
    // The walk must never add the archive or its temporary file to itself.
    // Besides the names as written, exclude them in the form the walk
    // yields (relative, backslashes), which differs when the user wrote
    // slashes, "./" or a full path.
    const std::string walkTemporary = WalkRelativeName(temporaryName);
    const std::string walkArchive = WalkRelativeName(archiveName);
    masks.AddExclusion(temporaryName.c_str());
    masks.AddExclusion(archiveName);
    if (!walkTemporary.empty()) masks.AddExclusion(walkTemporary.c_str());
    if (!walkArchive.empty()) masks.AddExclusion(walkArchive.c_str());

    const char* password =
        parser.Found(kSwitchGarble) ? parser.Argument(kSwitchGarble).c_str() : nullptr;
    const bool recurse = parser.Found(kSwitchRecurse);

    // The temporary file is this run's lock on the archive: it is claimed
    // before the run looks at whether the archive exists, so that a second
    // run cannot decide on the same state and write over the first one's
    // work.
    TTTemporaryArchive temporary(temporaryName.c_str(), archiveName);
    // -s only applies to a new archive; an existing one is updated as it is.
    const uint32_t result =
        FileExists(archiveName)
            ? RunUpdateCommand(masks, archiveName, temporary, password, recurse)
            : RunCreateCommand(masks, archiveName, temporary, password, recurse, parser.Found(kSwitchSolid));
    FinishWriting(result, temporary, archiveName);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    SetFileApisToOEM();
    std::fputs("\nQEL " QEL_VERSION " - file archiver for strong compression\n", stdout);
    if (argc <= 1) {
        PrintUsage();
        return ToInt(ExitCode::ok);
    }

    SwitchParser parser;
    TTMaskList masks;
    const char* command = ParseCommandLine(argc, argv, parser, masks, archiveSettings);
    if (command == nullptr) return ToInt(ExitCode::ok);

    if (std::strcmp(command, "X") == 0 || std::strcmp(command, "E") == 0 ||
        std::strcmp(command, "T") == 0) {
        ReadCommand(command[0], masks, parser);
    } else if (std::strcmp(command, "D") == 0) {
        DeleteCommand(masks);
    } else if (std::strcmp(command, "A") == 0) {
        AddCommand(masks, parser);
    } else if (std::strcmp(command, "L") == 0 || std::strcmp(command, "V") == 0) {
        ReadCommand(command[0], masks, parser);
    } else {
        UsageError("Incorrect command");
    }
    return ToInt(ExitCode::ok);
}

int QelMain(int argc, char** argv) {
    TTNewHandlerGuard guard;
    InstallInterruptCleanup();
    const int code = RunReportingErrors(RunCommandLine, argc, argv);
    std::fflush(stdout);
    return code;
}
