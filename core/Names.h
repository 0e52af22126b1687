#pragma once
// Names use backslashes as separators, as stored in archives.
#include <string>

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

// The part of path after its last backslash, or all of path. Slashes are
// not separators here.
const char* NamePart(const char* path);
char* NamePart(char* path);

// Upper-cases the letters a to z in place; every other byte stays.
void UpperCaseAscii(char* text);

// A path as it is stored: every separator ('/' or '\\') a backslash, and the
// leading '/' and every "." and ".." component dropped ("../notes/./a.txt"
// gives "notes\\a.txt"). strippedRoot and strippedDots, when given, tell
// whether a leading '/' and whether a ".." component were dropped.
std::string StoredForm(const char* path, bool* strippedRoot = nullptr, bool* strippedDots = nullptr);

// The current directory, or "" when it cannot be found.
std::string CurrentDirectory();

// The absolute, lexically normal form of path (relative to workingDirectory)
// with backslashes: two ways of writing the same path give the same text.
std::string ComparablePath(const std::string& path, const std::string& workingDirectory);
