// Injected failures for tests (the list is read and counted in
// platform/common/InjectedFailures.cpp). A failing call fails as a real one
// would: write with "no space left", opening a directory with "permission
// denied", the others with an I/O error; a line on standard error says so,
// so that a test can tell a run that met the failure from one that ended
// before it. Only closes of files open for writing count.
#include <unistd.h>

#include <cerrno>

#include "platform/PlatformInternal.h"

namespace platform_detail {

bool InjectFailure(InjectedCall call) {
    char line[64];
    size_t length = 0;
    if (!platform_common::CountCall(call, line, sizeof line, &length)) return false;
    ssize_t ignored = ::write(2, line, length);
    (void)ignored;
    errno = call == InjectedCall::write ? ENOSPC : call == InjectedCall::opendir ? EACCES : EIO;
    return true;
}

}  // namespace platform_detail
