// The commands x, e and t on standard archives: one loop over the items
// that match the masks, deciding each output file (directories of a stored
// path, the overwrite and new-name questions), printing a status line and
// handing the item to the expansion driver. The loop stops at the first
// item that fails.
#include <cstring>
#include <string>

#include "archive/ArchiveReader.h"
#include "archive/Extraction.h"
#include "archive/ItemExpansion.h"
#include "archive/Operations.h"
#include "archive/ParallelItems.h"
#include "archive/StatusText.h"
#include "core/Exceptions.h"
#include "core/ExtractedFile.h"
#include "core/FileFunctions.h"
#include "platform/Platform.h"

std::string OutputPathFor(const std::string& name, const ArchiveSettings& settings) {
    std::string path;
    if (settings.useOutputDirectory) {
        path = settings.outputDirectory;
        if (!path.empty() && !IsSeparator(path.back())) path += '\\';
    }
    return path + name;
}

bool IsEscapingName(const char* name) {
    if (IsSeparator(name[0])) return true;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        return true;
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p == 0 || IsSeparator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return true;
            if (*p == 0) return false;
            component = p + 1;
        }
    }
}

const char* RefusedNameReason(const char* name) {
    if (name[0] == 0) return "empty name";
    if (IsEscapingName(name)) return "the name leads outside the output directory";
    const size_t length = std::strlen(name);
    if (IsSeparator(name[length - 1])) return "the name ends in a directory separator";
    const char* last = FlatName(name);
    if (std::strcmp(last, ".") == 0) return "the name is a directory, not a file";
    return nullptr;
}

const char* RefusedMemberReason(const char* storedName, const char* outputName) {
    if (outputName[0] == 0 && storedName[0] != 0) return "the name ends in a directory separator";
    return RefusedNameReason(outputName);
}

TTOutputPlace OutputPlaceFor(const std::string& name, const ArchiveSettings& settings) {
    TTOutputPlace place;
    if (settings.useOutputDirectory) place.directory = settings.outputDirectory;
    place.name = name;
    return place;
}

bool IsBehindLink(const TTOutputPlace& place) {
    return EntryAt(place) < 0 && GetLastError() == ERROR_STOPPED_ON_SYMLINK;
}

void ReportLinkSkip(const char* name, TTReporter& reporter) {
    reporter.Skip("Skipped " + reporter.Shown(name) + ": a symbolic link stands in its path");
}

void CreateOutputDirectory(const OperationContext& context) {
    if (!context.settings.useOutputDirectory) return;
    const std::string path = context.settings.outputDirectory;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i])) continue;
        const std::string prefix = path.substr(0, i);
        if (GetFileAttributesA(prefix.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        if (!CreateDirectoryA(prefix.c_str())) {
            TTFileException error;
            error.NameFile(prefix);
            throw error;
        }
        context.reporter.Print("Creating " + context.reporter.Shown(prefix) + "\n");
    }
}

void CreateDirectories(const std::string& name, const OperationContext& context) {
    CreateOutputDirectory(context);
    const TTOutputPlace output = OutputPlaceFor("", context.settings);
    for (size_t i = 0; i < name.size(); ++i) {
        if (!IsSeparator(name[i])) continue;
        // Never through a link: a directory of the name that is a link
        // stays as it is, and the member is refused further on.
        if (CreateDirectoryBelow(output.directory.c_str(), name.substr(0, i).c_str())) {
            const std::string directory = OutputPathFor(name.substr(0, i), context.settings);
            context.reporter.Print("Creating " + context.reporter.Shown(directory) + "\n");
        }
    }
}

bool ResolveExisting(TTOutputPlace& place, std::string& path, bool& replacing, const OperationContext& context) {
    TTReporter& reporter = context.reporter;
    // Whatever stands at the name (a file, a link, a dangling link) is
    // replaced when the new file is complete, never written through.
    replacing = false;
    if (context.settings.yesToAll) {
        replacing = EntryAt(place) == 1;
        return true;
    }
    while (EntryAt(place) == 1) {
        // Built up in steps: GCC 12 warns falsely (-Wrestrict) about
        // "literal" + std::string&& at -O3.
        std::string question = "\n";
        question += reporter.Shown(path);
        question += " is same or newer. Owerwrite ";
        if (reporter.Ask(question)) {
            replacing = true;
            return true;
        }
        if (!reporter.Ask("extract to a new filename ")) return false;
        // No name (input ended) declines the item rather than writing to an
        // empty path.
        const std::string typed = reporter.AskLine("Enter new filename: ");
        if (typed.empty()) return false;
        if (const char* reason = RefusedNameReason(typed.c_str())) {
            reporter.Warning(reporter.Shown(typed) + ": " + reason);
            continue;
        }
        CreateDirectories(typed, context);
        path = OutputPathFor(typed, context.settings);
        place = OutputPlaceFor(typed, context.settings);
        if (IsBehindLink(place)) {
            reporter.Warning(reporter.Shown(typed) + ": a symbolic link stands in its path");
            return false;
        }
    }
    return true;
}

bool PlaceMember(const char* storedName, const std::string& source, const OperationContext& context,
                 TTOutputPlace& place, std::string& path, bool& replacing, std::string& status) {
    TTReporter& reporter = context.reporter;
    // Nothing is written outside the output directory, and a name that
    // cannot be a file is left out with a warning.
    if (const char* reason = RefusedMemberReason(storedName, source.c_str())) {
        reporter.Skip("Skipped " + reporter.Shown(storedName) + ": " + reason);
        return false;
    }
    CreateDirectories(source, context);
    place = OutputPlaceFor(source, context.settings);
    if (IsBehindLink(place)) {
        ReportLinkSkip(storedName, reporter);
        return false;
    }
    const std::string planned = OutputPathFor(source, context.settings);
    path = planned;
    if (!ResolveExisting(place, path, replacing, context)) return false;
    status = "Extracting " + reporter.Shown(planned);
    if (path != planned) status += " to " + reporter.Shown(path);
    return true;
}

uint32_t ExtractStandard(TTItemReader& reader, uint32_t mode, const OperationContext& context) {
    const uint32_t threads = ExtractThreadCount(context.settings);
    if (threads > 1) return ExtractStandardParallel(reader, mode, threads, context);
    TTReporter& reporter = context.reporter;
    TTStandardExpander expander(reader, mode, reporter);
    uint32_t count = 0, matched = 0, originalSum = 0, packedSum = 0;
    while (reader.NextMatching() == 1) {
        ++matched;
        std::string source = mode == kModeExtractFlat ? FlatName(reader.GetName()) : reader.GetName();
        std::string status;
        std::string path;
        TTOutputPlace place;
        bool replacing = false;
        if (mode == kModeTest) {
            status = "Testing " + reporter.Shown(reader.GetName());
        } else if (!PlaceMember(reader.GetName(), source, context, place, path, replacing, status)) {
            continue;
        }
        reporter.Print(PaddedText(status, kSizeColumn) + SizeText(reader.GetOriginalSize()) +
                       SizeText(reader.GetPackedSize()));
        originalSum += reader.GetOriginalSize();
        packedSum += reader.GetPackedSize();
        uint32_t outcome = expander.ExpandItem(place, replacing);
        if (outcome != kResultOk) return outcome;
        reporter.Print("  Ok\n");
        ++count;
    }
    reporter.Print(TotalsStartText(count) + TotalsSizesText(originalSum, packedSum));
    return matched == 0 ? kResultNothingMatched : kResultOk;
}
