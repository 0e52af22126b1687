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

uint32_t WindowsErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EIO:
        return ERROR_CRC;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    default:
        return ERROR_GEN_FAILURE;
    }
}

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
    gLastErrno = error;
    return false;
}

bool Fail(unsigned error) {
    SetLastError(error);
    return false;
}

}  // namespace platform_detail

bool CharToOemA(const char* src, char* dst) {
    if (!src || !dst) return false;
    if (src != dst) {
        while ((*dst++ = *src++) != 0) {
        }
    }
    return true;
}

void SetFileApisToOEM() {}
