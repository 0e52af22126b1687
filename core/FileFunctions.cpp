/*
 * Looks up directory entries and converts file times, returning a time unchanged when its
 * conversion fails.
 */
#include "core/FileFunctions.h"

bool FileExists(const char* name) {
    WIN32_FIND_DATAA data;
    FINDHANDLE search = FindFirstFileA(name, &data);
    if (!search) return false;
    FindClose(search);
    return true;
}

FILETIME ToLocalTime(const FILETIME& t) {
    // Shifting zero by a zone offset would make it nonzero.
    if (IsZeroTime(t)) return t;
    FILETIME local;
    if (!FileTimeToLocalFileTime(&t, &local)) return t;
    return local;
}

FILETIME ToUtcTime(const FILETIME& t) {
    if (IsZeroTime(t)) return t;
    FILETIME utc;
    if (!LocalFileTimeToFileTime(&t, &utc)) return t;
    return utc;
}
