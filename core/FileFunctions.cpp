#include "core/FileFunctions.h"

bool DeleteFileForced(const char* name) {
    // A read-only file can be unlinked directly here; attributes are cleared
    // only when the plain delete fails, so that a symbolic link being
    // deleted never changes the mode of the file it points to.
    if (DeleteFileA(name)) return true;
    if (!SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL)) return false;
    return DeleteFileA(name);
}

bool MoveFileReplacing(const char* from, const char* to) {
    // One rename over the old file instead of delete-then-rename: a crash at
    // any moment leaves either the old or the new file under the name.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool FileExists(const char* name) {
    WIN32_FIND_DATAA data;
    FINDHANDLE search = FindFirstFileA(name, &data);
    if (!search) return false;
    FindClose(search);
    return true;
}

bool ApplyAttributes(const char* name, uint32_t attributes) { return SetFileAttributesA(name, attributes); }

FILETIME ToLocalTime(const FILETIME& t) {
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
