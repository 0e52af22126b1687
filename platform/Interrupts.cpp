// Cleanup when the run is interrupted (SIGINT, SIGTERM, SIGHUP).
//
// Design: the handler itself removes the files registered with
// SetRemoveOnInterrupt and ends the process with _exit(128 + signal).
// unlinkat and _exit are async-signal-safe, and the handler reads nothing
// but a small fixed table of (directory descriptor, name) slots that the
// main flow only changes while these signals are blocked, so it never sees
// a slot half written. The alternative, a flag that the main flow polls at
// its next I/O call, would leave the run hanging in a blocking read of the
// terminal (the overwrite question) or in a long stretch of coding between
// two calls. Nothing else needs doing: an old archive is only ever replaced
// by one atomic rename at the very end, and the lock of the temporary file
// dies with the process.
//
// Several threads extract files at once, and a signal may run the handler
// on any of them, so blocking the signals in the writing thread is not
// enough: writers also take a mutex among themselves, and a slot's owner is
// published only after its directory and name are complete (and withdrawn
// before they change), so the handler never uses a name half written.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

namespace {

// One for every extracting thread, and a few for the main thread's files.
constexpr int kSlots = 264;
constexpr size_t kNameRoom = 256;  // NAME_MAX + 1

struct Slot {
    std::atomic<const PlatformFile*> owner;
    int directory;
    char name[kNameRoom];
};

// Written only with the signals blocked (InterruptsHeld) and gWriters held.
Slot gSlots[kSlots];
std::mutex gWriters;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnInterrupt(int signal) {
    for (const Slot& slot : gSlots)
        if (slot.owner.load(std::memory_order_acquire)) unlinkat(slot.directory, slot.name, 0);
    _exit(128 + signal);
}

Slot* SlotOf(const PlatformFile* file) {
    for (Slot& slot : gSlots)
        if (slot.owner.load(std::memory_order_relaxed) == file) return &slot;
    return nullptr;
}

bool Fill(Slot* slot, const PlatformFile* file) {
    slot->owner.store(nullptr, std::memory_order_release);
    if (file->name.size() >= kNameRoom) return false;
    slot->directory = file->directory;
    std::memcpy(slot->name, file->name.c_str(), file->name.size() + 1);
    slot->owner.store(file, std::memory_order_release);
    return true;
}

}  // namespace

namespace platform_detail {

static_assert(sizeof(sigset_t) <= sizeof(InterruptsHeld::saved_size_check), "");

InterruptsHeld::InterruptsHeld() {
    sigset_t block;
    sigemptyset(&block);
    for (int s : kSignals) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, reinterpret_cast<sigset_t*>(saved));
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved), nullptr); }

void ForgetOnInterrupt(PlatformFile* file) {
    InterruptsHeld held;
    std::lock_guard<std::mutex> writers(gWriters);
    if (Slot* slot = SlotOf(file)) slot->owner.store(nullptr, std::memory_order_release);
}

void RenamedOnInterrupt(PlatformFile* file) {
    // The caller holds the signals.
    std::lock_guard<std::mutex> writers(gWriters);
    if (Slot* slot = SlotOf(file)) Fill(slot, file);
}

}  // namespace platform_detail

void InstallInterruptCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction old;
        // A signal the parent chose to ignore (nohup, a background job)
        // stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

bool SetRemoveOnInterrupt(HANDLE file, bool remove) {
    if (!file || file->fd < 0) return platform_detail::Fail(ERROR_INVALID_HANDLE);
    platform_detail::InterruptsHeld held;
    std::lock_guard<std::mutex> writers(gWriters);
    Slot* slot = SlotOf(file);
    if (!remove) {
        if (slot) slot->owner.store(nullptr, std::memory_order_release);
        return true;
    }
    if (file->directory < 0) return platform_detail::Fail(ERROR_INVALID_PARAMETER);
    if (!slot) slot = SlotOf(nullptr);
    if (!slot || !Fill(slot, file)) return platform_detail::Fail(ERROR_INVALID_PARAMETER);
    return true;
}
