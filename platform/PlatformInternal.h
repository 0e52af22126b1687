#pragma once
// Helpers shared by the platform sources only.
#include <string>

#include "platform/common/InjectedFailures.h"

// An open file. Files created below a directory also remember that
// directory (an open descriptor) and their name in it, so that they can be
// renamed or removed later without walking the path again.
struct PlatformFile {
    int fd = -1;         // -1 once a failed close has released it
    int directory = -1;  // the directory holding name, or -1
    std::string name;    // the last component, when directory is set
    bool writable = false;
};

namespace platform_detail {

// The system's form of a program name: backslashes become '/'.
std::string SystemName(const char* name);

// Sets the last error from errno and returns false, for one-line failure
// paths.
bool FailWithErrno();
bool Fail(unsigned error);

// Test seam: true when the call of this kind that is about to be made must
// fail (see SetInjectedFailures); errno is then set to the error it fails
// with.
using platform_common::InjectedCall;
bool InjectFailure(InjectedCall call);

// Interrupt cleanup (Interrupts.cpp): a file is forgotten before it is
// freed, and signals are held off while a registered file changes its name.
void ForgetOnInterrupt(PlatformFile* file);
// After a rename of file, with the signals held.
void RenamedOnInterrupt(PlatformFile* file);
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    using saved_size_check = unsigned long long[16];

private:
    unsigned long long saved[16];  // room for a sigset_t
};

}  // namespace platform_detail
