#pragma once
// File functions and file times shared by the commands. The functions return
// true on success and never raise. Names use backslashes.
#include "platform/Platform.h"

// Deletes the file, read-only or not (its attributes are cleared when that
// is what stands in the way).
bool DeleteFileForced(const char* name);
// Puts from in the place of to with one atomic rename after flushing from to
// the device: at every moment to names either the old or the new file, and a
// failure leaves both where they were.
bool MoveFileReplacing(const char* from, const char* to);
// True when a directory search for name finds an entry; name may hold
// wildcards, and a directory counts.
bool FileExists(const char* name);
// Sets the file's attributes (only the read-only bit has an effect).
bool ApplyAttributes(const char* name, uint32_t attributes);

// FILETIMEs as archives store them.
inline bool IsZeroTime(const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; }
// UTC to local time; zero stays zero.
FILETIME ToLocalTime(const FILETIME& t);
// Local time to UTC; zero stays zero.
FILETIME ToUtcTime(const FILETIME& t);
