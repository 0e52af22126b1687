// Injected failures for tests, as on POSIX (the list is read and counted in
// platform/common/InjectedFailures.cpp): a failing call fails as a real one
// would, write with ERROR_DISK_FULL, the others with ERROR_CRC (a hard I/O
// error), and a line on standard error says so. Only closes of files open
// for writing count.
#include "platform/Platform.h"
#include "platform/win32/Kernel32.h"
#include "platform/win32/Win32Internal.h"

namespace win32_detail {

bool InjectFailure(InjectedCall call) {
    char line[64];
    size_t length = 0;
    if (!platform_common::CountCall(call, line, sizeof line, &length)) return false;
    win32::WriteStandardError(line, static_cast<uint32_t>(length));
    SetLastError(call == InjectedCall::write ? ERROR_DISK_FULL : ERROR_CRC);
    return true;
}

}  // namespace win32_detail
