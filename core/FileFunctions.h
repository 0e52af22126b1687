#pragma once
// File functions and file times shared by the commands. The functions return
// true on success and never raise. Names use backslashes.
#include "platform/Platform.h"

// True when a directory search for name finds an entry; name may hold
// wildcards, and a directory counts.
bool FileExists(const char* name);

// FILETIMEs as archives store them.
inline bool IsZeroTime(const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; }
// UTC to local time; zero stays zero.
FILETIME ToLocalTime(const FILETIME& t);
// Local time to UTC; zero stays zero.
FILETIME ToUtcTime(const FILETIME& t);
