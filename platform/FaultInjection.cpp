// Injected failures for tests. The environment variable QEL_TEST_FAIL (or
// SetInjectedFailures) names system calls that must fail, as a comma-
// separated list of CALL:N, CALL one of write, close, rename, fsync, opendir:
// the Nth call of that kind in the process fails as a real one would (write
// with "no space left", opening a directory with "permission denied", the
// others with an I/O error), and a line on standard
// error says so, so that a test can tell a run that met the failure from
// one that ended before it. Only closes of files open for writing count.
//
// It is read in every build, not only test builds, so that the tests drive
// the very binary that is shipped; the variable's name says what it is for,
// and it can only make the user's own run fail.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

namespace {

constexpr int kCalls = 5;
const char* const kCallNames[kCalls] = {"write", "close", "rename", "fsync", "opendir"};

struct Injection {
    bool parsed = false;
    unsigned long failAt[kCalls] = {};  // 0: never
    unsigned long count[kCalls] = {};
};

Injection& State() {
    static Injection state;
    return state;
}

// Threads that extract side by side write and close at once: the counts
// and the lazy parse are kept under one lock.
std::mutex gLock;

void Parse(const char* failures) {
    Injection& s = State();
    s = Injection();
    s.parsed = true;
    if (!failures) return;
    const char* p = failures;
    while (*p) {
        for (int i = 0; i < kCalls; i++) {
            size_t n = std::strlen(kCallNames[i]);
            if (std::strncmp(p, kCallNames[i], n) == 0 && p[n] == ':') {
                s.failAt[i] = std::strtoul(p + n + 1, nullptr, 10);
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

namespace platform_detail {

bool InjectFailure(InjectedCall call) {
    std::lock_guard<std::mutex> guard(gLock);
    Injection& s = State();
    if (!s.parsed) Parse(std::getenv("QEL_TEST_FAIL"));
    const int i = static_cast<int>(call);
    if (s.failAt[i] == 0) return false;
    if (++s.count[i] != s.failAt[i]) return false;
    char line[64];
    int n = std::snprintf(line, sizeof line, "QEL_TEST_FAIL: %s %lu failed\n", kCallNames[i], s.count[i]);
    if (n > 0) {
        ssize_t ignored = ::write(2, line, static_cast<size_t>(n));
        (void)ignored;
    }
    errno = call == InjectedCall::write ? ENOSPC : call == InjectedCall::opendir ? EACCES : EIO;
    return true;
}

}  // namespace platform_detail
