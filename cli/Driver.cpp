// The process entry and the command driver: banner, command line, dispatch
// to the archive operations, and the temporary-file protocol that keeps an
// existing archive intact until its replacement is complete.
#include "cli/Driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/ArchiveSettings.h"
#include "archive/Operations.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ErrorReport.h"
#include "core/Exceptions.h"
#include "core/FileFunctions.h"
#include "core/Masks.h"
#include "core/Names.h"
#include "core/TemporaryArchive.h"
#include "platform/Platform.h"

#ifndef QEL_VERSION
#define QEL_VERSION "1.0.0"
#endif

namespace {

// Reading commands and d need the archive to exist.
void RequireArchive(const char* archiveName, TTReporter& reporter) {
    if (!FileExists(archiveName))
        throw TTExceptionCodeMessage(ExitCode::archiveNotFound, ("Can't find \n" + reporter.Shown(archiveName)).c_str());
}

// The end of a writing command: result 0 puts the new archive in place with
// one atomic rename after the data has reached the device, so that at any
// moment the archive name holds either the old or the new archive (a failed
// replacement is reported as a file error and leaves the old archive); any
// other result discards the temporary file, and result 3 (nothing left after
// a delete) removes the archive as well.
void FinishWriting(uint32_t result, TTTemporaryArchive& temporary, const char* archiveName,
                   TTReporter& reporter) {
    if (result == kResultOk) {
        temporary.Commit();
        return;
    }
    temporary.Discard();
    if (result == kResultArchiveEmpty) {
        reporter.Print("Deleting empty archive " + reporter.Shown(archiveName) + "\n");
        DeleteFileA(archiveName);
    }
}

// Damaged data in the archive: the format's text, then the archive and the
// cause in words.
[[noreturn]] void RaiseDamaged(const char* text, const char* archiveName) {
    const std::string cause = std::strcmp(text, kCrcErrorText) == 0
                                  ? "the data does not match its checksum: damaged, or a wrong password"
                                  : "damaged archive";
    throw TTDamagedDataException((std::string(text) + ": " + ShownName(archiveName) + " (" + cause + ")").c_str());
}

// Runs a command's operation; a file error that does not name its file yet
// is about the archive (or its temporary file), and damaged data is the
// archive's.
template <typename Body>
uint32_t NamingArchive(const char* archiveName, Body body) {
    try {
        return body();
    } catch (TTFileException& error) {
        error.NameFile(archiveName);
        throw;
    } catch (const TTExceptionCodeMessage& error) {
        if (error.code != ToInt(ExitCode::damagedData)) throw;
        RaiseDamaged(error.message, archiveName);
    }
}

// Warns about each mask that selected nothing: a name given on the command
// line that matched no file or member.
void ReportUnmatchedMasks(const SwitchParser& parser, const TTMaskList& masks, const char* what,
                          TTReporter& reporter) {
    // Without names on the command line the mask is the implied "*".
    if (parser.TokenCount() <= 2) return;
    for (const char* mask : masks.UnmatchedMasks()) reporter.Skip(reporter.Shown(mask) + ": " + what);
}

// The password of -g: the text after the switch, or, for -g alone, a line
// read from the terminal without echo (twice when an archive is written,
// and both must agree). Without a terminal the line comes from standard
// input. The password is never printed.
std::string PasswordOf(const SwitchParser& parser, bool confirm) {
    const std::string& given = parser.Argument(kSwitchGarble);
    if (!given.empty()) return given;
    auto read = [](const char* prompt) {
        std::string line;
        if (!ReadSecretFromTerminal(prompt, line)) line = ReadLine(stdin);
        return line;
    };
    std::fflush(stdout);
    const std::string password = read("Password: ");
    if (password.empty()) throw TTExceptionMessage("No password given");
    if (confirm && read("Repeat password: ") != password) throw TTExceptionMessage("The passwords differ");
    return password;
}

int ReadCommand(char letter, TTMaskList& masks, const SwitchParser& parser, ArchiveSettings& settings,
                TTConsoleReporter& reporter) {
    const char* archiveName = settings.archiveName;
    RequireArchive(archiveName, reporter);
    const bool extractOrTest = letter == 'X' || letter == 'E' || letter == 'T';
    std::string password;
    const bool garbled = extractOrTest && parser.Found(kSwitchGarble);
    if (garbled) password = PasswordOf(parser, false);
    if (letter == 'X' || letter == 'E') ApplyExtractSettings(parser, settings);

    const OperationContext context{settings, reporter};
    const uint32_t result = NamingArchive(archiveName, [&] {
        return RunReadCommand(letter, masks, archiveName, garbled ? password.c_str() : nullptr, context);
    });
    if (result == kResultCrcError) RaiseDamaged(kCrcErrorText, archiveName);
    if (result == kResultUnknownMethod) throw TTExceptionCodeMessage(ExitCode::unknownMethod, "ERROR: unknown method");
    // A listing that shows nothing is an answer; extracting or testing
    // nothing is not success.
    if (!extractOrTest) return 0;
    ReportUnmatchedMasks(parser, masks, "no member matches", reporter);
    if (result == kResultNothingMatched && !reporter.SkippedAnything())
        reporter.Skip("no member matches in " + reporter.Shown(archiveName));
    return 0;
}

int DeleteCommand(TTMaskList& masks, const SwitchParser& parser, ArchiveSettings& settings,
                  TTConsoleReporter& reporter) {
    const char* archiveName = settings.archiveName;
    RequireArchive(archiveName, reporter);
    const OperationContext context{settings, reporter};
    // d rewrites the archive only when its masks matched some member.
    const uint32_t result = NamingArchive(archiveName, [&] {
        TTTemporaryArchive temporary(TemporaryArchiveName(archiveName).c_str(), archiveName);
        const uint32_t outcome = RunDeleteCommand(masks, archiveName, temporary, context);
        FinishWriting(outcome, temporary, archiveName, reporter);
        return outcome;
    });
    ReportUnmatchedMasks(parser, masks, "no member matches", reporter);
    if (result == kResultNothingMatched && !reporter.SkippedAnything())
        reporter.Skip("no member matches in " + reporter.Shown(archiveName));
    return 0;
}

// The file arguments of a as a selection: a directory is all its files,
// recursively, stored under the path as given; a name with a directory part
// is a mask (or one file) in that directory (with -r its subdirectories
// too), stored under the path as given; any other name is a mask matched
// as ever in the current directory. Stored paths lose any leading '/' and
// their "." and ".." components, said once per run.
void SelectFiles(const SwitchParser& parser, bool recurse, TTMaskList& selection, TTReporter& reporter) {
    static const char kEverything[] = "*";
    if (parser.TokenCount() == 2) selection.AddMask(kEverything);
    bool strippedRoot = false, strippedDots = false;
    for (uint32_t i = 2; i < parser.TokenCount(); ++i) {
        const char* argument = parser.Token(i);
        const std::string text = argument;
        const uint32_t attributes = GetFileAttributesA(argument);
        const bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        const size_t slash = text.find_last_of(kPathSeparators);
        if (!directory && slash == std::string::npos) {
            selection.AddMask(argument);
            continue;
        }
        std::string base = directory ? text : text.substr(0, slash);
        const char* name = directory ? kEverything : argument + slash + 1;
        while (base.size() > 1 && std::strchr(kPathSeparators, base.back()) != nullptr) base.pop_back();
        if (base.empty()) base.assign(1, '/');  // not = "/": a GCC 12 -Wrestrict false positive
        bool root = false, dots = false;
        std::string prefix = StoredForm(base.c_str(), &root, &dots);
        if (!prefix.empty()) prefix += '\\';
        strippedRoot = strippedRoot || root;
        strippedDots = strippedDots || dots;
        selection.AddRoot(argument, base, prefix, name, directory || recurse);
    }
    if (strippedRoot) reporter.Warning("removing leading '/' from stored names");
    if (strippedDots) reporter.Warning("removing '..' components from stored names");
}

int AddCommand(const SwitchParser& parser, ArchiveSettings& settings,
               TTConsoleReporter& reporter) {
    ApplyAddSettings(parser, settings);

    const char* archiveName = settings.archiveName;
    const std::string temporaryName = TemporaryArchiveName(archiveName);
    // The walk must never add the archive or its temporary file to itself.
    // Besides the names as written, exclude them in the form the walk
    // yields (relative, backslashes), which differs when the user wrote
    // slashes, "./" or a full path.
    const std::string walkTemporary = WalkRelativeName(temporaryName);
    const std::string walkArchive = WalkRelativeName(archiveName);
    const std::string here = CurrentDirectory();
    const std::string fullTemporary = ComparablePath(temporaryName, here);
    const std::string fullArchive = ComparablePath(archiveName, here);
    const bool recurse = parser.Found(kSwitchRecurse);
    TTMaskList selection;
    SelectFiles(parser, recurse, selection, reporter);
    selection.AddExclusion(temporaryName.c_str());
    selection.AddExclusion(archiveName);
    if (!walkTemporary.empty()) selection.AddExclusion(walkTemporary.c_str());
    if (!walkArchive.empty()) selection.AddExclusion(walkArchive.c_str());
    selection.AddExclusion(fullTemporary.c_str());
    selection.AddExclusion(fullArchive.c_str());

    const bool garbled = parser.Found(kSwitchGarble);
    const std::string password = garbled ? PasswordOf(parser, true) : std::string();

    const OperationContext context{settings, reporter};
    const char* passwordText = garbled ? password.c_str() : nullptr;
    const uint32_t result = NamingArchive(archiveName, [&] {
        // The temporary file is this run's lock on the archive: it is claimed
        // before the run looks at whether the archive exists, so that a second
        // run cannot decide on the same state and write over the first one's
        // work.
        TTTemporaryArchive temporary(temporaryName.c_str(), archiveName);
        // -s only applies to a new archive; an existing one is updated as it is.
        const uint32_t outcome =
            FileExists(archiveName)
                ? RunUpdateCommand(selection, archiveName, temporary, passwordText, recurse, context)
                : RunCreateCommand(selection, archiveName, temporary, passwordText, recurse,
                                   parser.Found(kSwitchSolid), context);
        FinishWriting(outcome, temporary, archiveName, reporter);
        return outcome;
    });
    ReportUnmatchedMasks(parser, selection, "no such file", reporter);
    if (result == kResultNothingToAdd && !reporter.SkippedAnything()) reporter.Skip("no files to add");
    return 0;
}

const char kBanner[] = "\nQEL " QEL_VERSION " - file archiver for strong compression\n";

// Whether the switches ask for quiet output. Checked before the command line
// is parsed, so that -q also keeps the banner off standard output.
bool WantsQuiet(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (!StartsSwitch(argv[i][0])) continue;
        SwitchParser one;
        one.DefineStandard();
        if (one.Parse(argv[i], true) && one.Found(kSwitchQuiet)) return true;
    }
    return false;
}

// "--help" and "--version" stand alone among the switches.
bool HasLongOption(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    SetFileApisToOEM();
    if (HasLongOption(argc, argv, "--version")) {
        std::fputs("QEL " QEL_VERSION "\nA command-line file archiver whose point is strong compression.\n", stdout);
        return 0;
    }
    TTConsoleReporter reporter;
    reporter.SetQuiet(WantsQuiet(argc, argv));
    reporter.Print(kBanner);
    if (argc <= 1 || HasLongOption(argc, argv, "--help")) {
        PrintUsage();
        return ToInt(ExitCode::ok);
    }

    SwitchParser parser;
    TTMaskList masks;
    ArchiveSettings settings;
    const char* command = ParseCommandLine(argc, argv, parser, masks, settings);
    if (command == nullptr) return ToInt(ExitCode::ok);

    if (std::strcmp(command, "X") == 0 || std::strcmp(command, "E") == 0 ||
        std::strcmp(command, "T") == 0) {
        ReadCommand(command[0], masks, parser, settings, reporter);
    } else if (std::strcmp(command, "D") == 0) {
        DeleteCommand(masks, parser, settings, reporter);
    } else if (std::strcmp(command, "A") == 0) {
        AddCommand(parser, settings, reporter);
    } else if (std::strcmp(command, "L") == 0 || std::strcmp(command, "V") == 0) {
        ReadCommand(command[0], masks, parser, settings, reporter);
    } else {
        UsageError("Incorrect command");
    }
    std::fflush(stdout);
    return ToInt(reporter.SkippedAnything() ? ExitCode::skipped : ExitCode::ok);
}

int QelMain(int argc, char** argv) {
    TTNewHandlerGuard guard;
    InstallInterruptCleanup();
    const int code = RunReportingErrors(RunCommandLine, argc, argv);
    std::fflush(stdout);
    return code;
}
