#pragma once
// Helpers shared by the extract and test loops of standard and solid
// archives.
#include <string>

#include "core/ExtractedFile.h"

// Both '\' and '/' separate the directories of a stored name, since '/' is
// a separator for the system as well.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The part of a stored name after its last separator of either kind: what
// e extracts, without any directory.
inline const char* FlatName(const char* name) {
    const char* part = name;
    for (const char* p = name; *p; ++p)
        if (IsSeparator(*p)) part = p + 1;
    return part;
}

// The output directory of -o joined with name (a backslash in between when
// the directory does not end in a separator); name alone without -o.
std::string OutputPathFor(const std::string& name);

// True for a stored name that would reach outside the output directory: a
// leading separator, a drive prefix, or a ".." component. Both '\' and '/'
// count as separators, since '/' is one for the system as well.
bool IsEscapingName(const char* name);

// Where the file of a stored name goes: below the output directory of -o,
// or the current one.
TTOutputPlace OutputPlaceFor(const std::string& name);

// True when a symbolic link stands in the path of place below its
// directory: nothing may be extracted there.
bool IsBehindLink(const TTOutputPlace& place);
// The warning for a member skipped because of a link in its path.
void ReportLinkSkip(const char* name);

// Creates the directories of a stored path under the output directory,
// from the outermost in, never through a link, printing "Creating <path>"
// for each one that is new. Failures are not errors: the directory may
// exist already, and a missing one (or a link) shows when the file is
// created.
void CreateDirectories(const std::string& name);

// Settles the output place (and path, its shown form) when something stands
// at it: replaced (with -y or a yes to " is same or newer. Owerwrite "; then
// replacing is set, and the old entry stays until the new file is
// complete), renamed on request, or declined (false: skip the item, also
// when input ends at the new name).
bool ResolveExisting(TTOutputPlace& place, std::string& path, bool& replacing);
