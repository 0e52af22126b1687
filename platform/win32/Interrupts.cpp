// Cleanup when the run is interrupted: the console's Ctrl+C and Ctrl+Break,
// its window closing, logoff and shutdown. Windows runs the handler on a
// thread of its own; it takes the interrupt lock (so no registered file is
// halfway through a rename or a close), marks every registered file for
// removal, and ends the process with 128 + the POSIX number of the matching
// signal, as the Linux program does. A console that ignores Ctrl+C for this
// process (a parent's choice, inherited) never calls the handler.
#include "platform/Platform.h"
#include "platform/win32/Win32Internal.h"

namespace {

constexpr int kSlots = 8;
PlatformFile* gSlots[kSlots];  // changed only under the interrupt lock

constexpr uint32_t kSigHup = 1, kSigInt = 2, kSigTerm = 15;

bool OnConsoleEvent(uint32_t event) {
    uint32_t signal;
    switch (event) {
    case 0:  // CTRL_C_EVENT
    case 1:  // CTRL_BREAK_EVENT
        signal = kSigInt;
        break;
    case 2:  // CTRL_CLOSE_EVENT
        signal = kSigHup;
        break;
    case 5:  // CTRL_LOGOFF_EVENT
    case 6:  // CTRL_SHUTDOWN_EVENT
        signal = kSigTerm;
        break;
    default:
        return false;
    }
    win32_detail::InterruptLock().lock();  // never released: the process ends here
    // The files were opened for removal: each goes when the process's
    // handles close, which ExitProcess does.
    for (PlatformFile* file : gSlots)
        if (file && file->handle) win32::DeleteOnClose(file->handle);
    win32::ExitProcess(128 + signal);
}

}  // namespace

namespace win32_detail {

std::recursive_mutex& InterruptLock() {
    static std::recursive_mutex lock;
    return lock;
}

void ForgetOnInterrupt(PlatformFile* file) {
    std::lock_guard<std::recursive_mutex> held(InterruptLock());
    for (PlatformFile*& slot : gSlots)
        if (slot == file) slot = nullptr;
}

}  // namespace win32_detail

void InstallInterruptCleanup() { win32::SetConsoleHandler(OnConsoleEvent); }

bool SetRemoveOnInterrupt(HANDLE file, bool remove) {
    if (!file || !file->handle) return win32_detail::Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::recursive_mutex> held(win32_detail::InterruptLock());
    if (!remove) {
        win32_detail::ForgetOnInterrupt(file);
        return true;
    }
    if (!file->hasName) return win32_detail::Fail(ERROR_INVALID_PARAMETER);
    PlatformFile** free = nullptr;
    for (PlatformFile*& slot : gSlots) {
        if (slot == file) return true;
        if (!slot && !free) free = &slot;
    }
    if (!free) return win32_detail::Fail(ERROR_INVALID_PARAMETER);
    *free = file;
    return true;
}
