/*
 * Keeps the calling thread's last Windows-style error code together with the errno it came from,
 * or 0, and gives the platform functions short ways to record a failure and return false.
 */
#include <cerrno>

#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

namespace {
thread_local uint32_t gLastError = 0;
thread_local int gLastErrno = 0;
}

uint32_t GetLastError() { return gLastError; }
void SetLastError(uint32_t error) {
    gLastError = error;
    gLastErrno = 0;
}
int GetLastErrno() { return gLastErrno; }

namespace platform_detail {

std::string SystemName(const char* name) {
    std::string s(name ? name : "");
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool FailWithErrno() {
    const int error = errno;
    SetLastError(WindowsErrorFromErrno(error));
    // Set after SetLastError, which clears it.
    gLastErrno = error;
    return false;
}

bool Fail(unsigned error) {
    SetLastError(error);
    return false;
}

}  // namespace platform_detail
