// The commands x, e and t on standard archives: one loop over the items
// that match the masks, deciding each output file (directories of a stored
// path, the overwrite and new-name questions), printing a status line and
// handing the item to the expansion driver. The loop stops at the first
// item that fails.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/ArchiveReader.h"
#include "archive/Extraction.h"
#include "archive/ItemExpansion.h"
#include "archive/Operations.h"
#include "cli/ArchiveSettings.h"
#include "cli/Console.h"
#include "core/ExtractedFile.h"
#include "core/FileFunctions.h"
#include "platform/Platform.h"

std::string OutputPathFor(const std::string& name) {
    std::string path;
    if (archiveSettings.useOutputDirectory) {
        path = archiveSettings.outputDirectory;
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

TTOutputPlace OutputPlaceFor(const std::string& name) {
    TTOutputPlace place;
    if (archiveSettings.useOutputDirectory) place.directory = archiveSettings.outputDirectory;
    place.name = name;
    return place;
}

bool IsBehindLink(const TTOutputPlace& place) {
    return EntryAt(place) < 0 && GetLastError() == ERROR_STOPPED_ON_SYMLINK;
}

void ReportLinkSkip(const char* name) {
    std::fflush(stdout);
    std::fputs("Warning: Skipped ", stderr);
    std::fputs(name, stderr);
    std::fputs(": a symbolic link stands in its path\n", stderr);
    std::fflush(stderr);
}

void CreateDirectories(const std::string& name) {
    const TTOutputPlace output = OutputPlaceFor("");
    for (size_t i = 0; i < name.size(); ++i) {
        if (!IsSeparator(name[i])) continue;
        // Never through a link: a directory of the name that is a link
        // stays as it is, and the member is refused further on.
        if (CreateDirectoryBelow(output.directory.c_str(), name.substr(0, i).c_str())) {
            std::string directory = OutputPathFor(name.substr(0, i));
            std::fputs("Creating ", stdout);
            std::fputs(directory.c_str(), stdout);
            std::fputs("\n", stdout);
        }
    }
}

namespace {
// A name typed at the new-name question: the user's own path, its
// directories followed as the user wrote them.
TTOutputPlace TypedPlace(const std::string& typed) {
    TTOutputPlace place;
    size_t separator = typed.find_last_of("\\/");
    if (separator == std::string::npos) {
        place.name = typed;
    } else {
        place.directory = separator == 0 ? typed.substr(0, 1) : typed.substr(0, separator);
        place.name = typed.substr(separator + 1);
    }
    return place;
}
}  // namespace

// Longest file name a user may type at the new-name question.
constexpr uint32_t kTypedNameSize = 1000;

bool ResolveExisting(TTOutputPlace& place, std::string& path, bool& replacing) {
    // Whatever stands at the name (a file, a link, a dangling link) is
    // replaced when the new file is complete, never written through.
    replacing = false;
    if (archiveSettings.yesToAll) {
        replacing = EntryAt(place) == 1;
        return true;
    }
    while (EntryAt(place) == 1) {
        std::fputs("\n", stdout);
        std::fputs(path.c_str(), stdout);
        if (AskYesNo(" is same or newer. Owerwrite ")) {
            replacing = true;
            return true;
        }
        if (!AskYesNo("extract to a new filename ")) return false;
        std::fputs("Enter new filename: ", stdout);
        std::fflush(stdout);
        char typed[kTypedNameSize];
        ReadWord(typed, sizeof typed);
        // No name (input ended) declines the item rather than writing to an
        // empty path.
        if (typed[0] == 0) return false;
        path = typed;
        place = TypedPlace(path);
    }
    return true;
}

uint32_t ExtractStandard(TTItemReader& reader, uint32_t mode) {
    TTStandardExpander expander(reader, mode);
    uint32_t count = 0, originalSum = 0, packedSum = 0;
    bool skipped = false;
    while (reader.NextMatching() == 1) {
        std::string source = mode == kModeExtractFlat ? FlatName(reader.GetName()) : reader.GetName();
        std::string status;
        std::string path;
        TTOutputPlace place;
        bool replacing = false;
        if (mode == kModeTest) {
            status = std::string("Testing ") + reader.GetName();
        } else {
            // Nothing is written outside the output directory.
            if (IsEscapingName(source.c_str())) continue;
            CreateDirectories(source);
            place = OutputPlaceFor(source);
            if (IsBehindLink(place)) {
                ReportLinkSkip(reader.GetName());
                skipped = true;
                continue;
            }
            path = OutputPathFor(source);
            const std::string planned = path;
            if (!ResolveExisting(place, path, replacing)) continue;
            status = "Extracting " + planned;
            if (path != planned) status += " to " + path;
        }
        PrintPadded(status.c_str(), kSizeColumn);
        PrintSize(reader.GetOriginalSize());
        PrintSize(reader.GetPackedSize());
        originalSum += reader.GetOriginalSize();
        packedSum += reader.GetPackedSize();
        uint32_t outcome = expander.ExpandItem(place, replacing);
        if (outcome != kResultOk) return outcome;
        std::fputs("  Ok\n", stdout);
        ++count;
    }
    PrintTotalsStart(count);
    PrintTotalsSizes(originalSum, packedSum);
    return skipped ? kResultSkipped : kResultOk;
}
