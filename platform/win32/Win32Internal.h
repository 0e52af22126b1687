#pragma once
// Helpers shared by the Windows platform sources only.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/common/InjectedFailures.h"
#include "platform/win32/Kernel32.h"

// An open file. Files made by the *Below and temporary-archive calls also
// remember the directory they were made in and their name there, so that
// they can be renamed or removed later by that name.
struct PlatformFile {
    win32::Handle handle = nullptr;  // nullptr once a failed close has released it
    std::string directory;           // the directory holding name, with its trailing separator
    std::string name;                // the last component, when directory is set
    bool hasName = false;
    bool writable = false;
};

namespace win32_detail {

// Sets the last error and returns false, for one-line failure paths.
bool Fail(uint32_t error);

// Test seam: true when the call of this kind about to be made must fail (see
// SetInjectedFailures); the last error is then set to the error it fails with.
using platform_common::InjectedCall;
bool InjectFailure(InjectedCall call);

// Interrupt cleanup (Interrupts.cpp). The console handler runs on a thread
// of its own: it takes this lock before it removes anything, so a file that
// is changing its name or being freed is never half done.
std::recursive_mutex& InterruptLock();
// A file is forgotten before it is freed or once it has its final name.
void ForgetOnInterrupt(PlatformFile* file);

}  // namespace win32_detail
