/*
 * Makes a chosen kind of call fail at a chosen occurrence, for tests. A list such as
 * "write:3,close:1" becomes one threshold per kind, and CountCall counts calls against it. The
 * list comes from SetInjectedFailures or, if that has not run before the first CountCall, from the
 * environment.
 */
#include "platform/common/InjectedFailures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Platform.h"

namespace {

constexpr int kCalls = 5;
// Indexed by the value of InjectedCall, so the order must match that enum.
const char* const kCallNames[kCalls] = {"write", "close", "rename", "fsync", "opendir"};

struct Injection {
    bool parsed = false;
    unsigned long failAt[kCalls] = {};  // 0: never
    unsigned long count[kCalls] = {};
};

// Threads that extract side by side write and close at once: the counts
// and the lazy parse are kept under one lock.
std::mutex gLock;
Injection gState;

void Parse(const char* failures) {
    // Resets the counts as well; parsed is set even for a null list, which keeps CountCall from
    // reading the environment later.
    gState = Injection();
    gState.parsed = true;
    if (!failures) return;
    const char* p = failures;
    while (*p) {
        for (int i = 0; i < kCalls; i++) {
            size_t n = std::strlen(kCallNames[i]);
            if (std::strncmp(p, kCallNames[i], n) == 0 && p[n] == ':') {
                gState.failAt[i] = std::strtoul(p + n + 1, nullptr, 10);
                break;
            }
        }
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
}

}  // namespace

void SetInjectedFailures(const char* failures) {
    std::lock_guard<std::mutex> guard(gLock);
    Parse(failures);
}

namespace platform_common {

bool CountCall(InjectedCall call, char* line, size_t size, size_t* length) {
    std::lock_guard<std::mutex> guard(gLock);
    if (!gState.parsed) Parse(std::getenv("QEL_TEST_FAIL"));
    const int i = static_cast<int>(call);
    if (gState.failAt[i] == 0) return false;
    // With "write:3" the first two writes return false, the third true and the fourth false again.
    if (++gState.count[i] != gState.failAt[i]) return false;
    const int n = std::snprintf(line, size, "QEL_TEST_FAIL: %s %lu failed\n", kCallNames[i], gState.count[i]);
    *length = n > 0 ? static_cast<size_t>(n) : 0;
    return true;
}

}  // namespace platform_common
