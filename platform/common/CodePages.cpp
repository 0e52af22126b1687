// Names are the system's bytes on both systems (normally UTF-8 on POSIX,
// the ANSI names of the A functions on Windows), on the command line, in the
// archive and at the system alike: the conversions pass bytes unchanged.
#include "platform/Platform.h"

bool CharToOemA(const char* src, char* dst) {
    if (!src || !dst) return false;
    if (src != dst) {
        while ((*dst++ = *src++) != 0) {
        }
    }
    return true;
}

void SetFileApisToOEM() {}
