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

void CreateDirectories(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (!IsSeparator(name[i])) continue;
        std::string directory = OutputPathFor(name.substr(0, i));
        if (CreateDirectoryA(directory.c_str())) {
            std::fputs("Creating ", stdout);
            std::fputs(directory.c_str(), stdout);
            std::fputs("\n", stdout);
        }
    }
}

// Longest file name a user may type at the new-name question.
constexpr uint32_t kTypedNameSize = 1000;

bool ResolveExisting(std::string& path) {
    if (archiveSettings.yesToAll) {
        if (FileExists(path.c_str())) DeleteFileForced(path.c_str());
        return true;
    }
    while (FileExists(path.c_str())) {
        std::fputs("\n", stdout);
        std::fputs(path.c_str(), stdout);
        if (AskYesNo(" is same or newer. Owerwrite ")) {
            DeleteFileForced(path.c_str());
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
    }
    return true;
}

uint32_t ExtractStandard(TTItemReader& reader, uint32_t mode) {
    TTStandardExpander expander(reader, mode);
    uint32_t count = 0, originalSum = 0, packedSum = 0;
    while (reader.NextMatching() == 1) {
        std::string source = mode == kModeExtractFlat ? FlatName(reader.GetName()) : reader.GetName();
        std::string status;
        std::string path;
        if (mode == kModeTest) {
            status = std::string("Testing ") + reader.GetName();
        } else {
            // Nothing is written outside the output directory.
            if (IsEscapingName(source.c_str())) continue;
            CreateDirectories(source);
            path = OutputPathFor(source);
            const std::string planned = path;
            if (!ResolveExisting(path)) continue;
            status = "Extracting " + planned;
            if (path != planned) status += " to " + path;
        }
        PrintPadded(status.c_str(), kSizeColumn);
        PrintSize(reader.GetOriginalSize());
        PrintSize(reader.GetPackedSize());
        originalSum += reader.GetOriginalSize();
        packedSum += reader.GetPackedSize();
        uint32_t outcome = expander.ExpandItem(path.c_str());
        if (outcome != kResultOk) return outcome;
        std::fputs("  Ok\n", stdout);
        ++count;
    }
    PrintTotalsStart(count);
    PrintTotalsSizes(originalSum, packedSum);
    return kResultOk;
}
