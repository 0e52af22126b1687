#pragma once
// Helpers shared by the extract and test loops of standard and solid
// archives.
#include <string>

#include "archive/Operations.h"
#include "core/ExtractedFile.h"
#include "core/Names.h"

// The output directory of -o joined with name (a backslash in between when
// the directory does not end in a separator); name alone without -o.
std::string OutputPathFor(const std::string& name, const ArchiveSettings& settings);

// True for a stored name that would reach outside the output directory: a
// leading separator, a drive prefix, or a ".." component. Both '\' and '/'
// count as separators, since '/' is one for the system as well.
bool IsEscapingName(const char* name);

// Why a member of this name cannot be extracted (an empty name, ".", "..",
// a name ending in a separator, or one that would reach outside the output
// directory), or null when it can be.
const char* RefusedNameReason(const char* name);
// The same for a member whose output name (its stored name, or for e the
// part after the last separator) is outputName: a stored name ending in a
// separator leaves e no name at all.
const char* RefusedMemberReason(const char* storedName, const char* outputName);

// Where the file of a stored name goes: below the output directory of -o,
// or the current one.
TTOutputPlace OutputPlaceFor(const std::string& name, const ArchiveSettings& settings);

// True when a symbolic link stands in the path of place below its
// directory: nothing may be extracted there.
bool IsBehindLink(const TTOutputPlace& place);
// Skips a member because of a link in its path, with a warning naming it.
void ReportLinkSkip(const char* name, TTReporter& reporter);

// Creates the output directory of -o with its parents, unless it exists
// (printing "Creating <path>" for each new one). Done before the first file
// is written, so that a run that fails earlier leaves nothing behind.
void CreateOutputDirectory(const OperationContext& context);

// Creates the output directory (above), then the directories of a stored
// path under it, from the outermost in, never through a link, printing
// "Creating <path>" for each one that is new. Failures are not errors: the
// directory may exist already, and a missing one (or a link) shows when the
// file is created.
void CreateDirectories(const std::string& name, const OperationContext& context);

// Settles the output place (and path, its shown form) when something stands
// at it: replaced (with -y or a yes to " is same or newer. Owerwrite "; then
// replacing is set, and the old entry stays until the new file is
// complete), renamed on request, or declined (false: skip the item, also
// when input ends at the new name). A new name typed at the question is
// the whole line and lies below the output directory like a stored name.
bool ResolveExisting(TTOutputPlace& place, std::string& path, bool& replacing, const OperationContext& context);

// Settles where a member stored as storedName is extracted to (source: its
// name below the output directory, flat or with its path): a name that
// cannot be a file or a link in its path skips it with a warning naming it;
// otherwise its directories are created and an existing file resolved as
// above. False when the member is left out; else place, path (its shown
// form), replacing and the status text ("Extracting <path>", " to <new
// path>" when renamed) are set.
bool PlaceMember(const char* storedName, const std::string& source, const OperationContext& context,
                 TTOutputPlace& place, std::string& path, bool& replacing, std::string& status);

class TTItemReader;
// The loop of x, e and t with threads workers decoding items side by side;
// what the reporter is given, the outcome and the files left on disk are
// those of the loop with one thread.
uint32_t ExtractStandardParallel(TTItemReader& reader, uint32_t mode, uint32_t threads,
                                 const OperationContext& context);
