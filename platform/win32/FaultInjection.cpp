// Injected failures for tests, read as on POSIX: the environment variable
// QEL_TEST_FAIL (or SetInjectedFailures) is a comma-separated list of
// CALL:N, CALL one of write, close, rename, fsync; the Nth call of that kind
// in the process fails as a real one would (write with ERROR_DISK_FULL, the
// others with ERROR_CRC, a hard I/O error), and a line on standard error
// says so. Only closes of files open for writing count.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "platform/win32/Win32Internal.h"

namespace {

constexpr int kCalls = 4;
const char* const kCallNames[kCalls] = {"write", "close", "rename", "fsync"};

struct Injection {
    bool parsed = false;
    unsigned long failAt[kCalls] = {};  // 0: never
    unsigned long count[kCalls] = {};
};

Injection& State() {
    static Injection state;
    return state;
}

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

void SetInjectedFailures(const char* failures) { Parse(failures); }

namespace win32_detail {

bool InjectFailure(InjectedCall call) {
    Injection& s = State();
    if (!s.parsed) Parse(std::getenv("QEL_TEST_FAIL"));
    const int i = static_cast<int>(call);
    if (s.failAt[i] == 0) return false;
    if (++s.count[i] != s.failAt[i]) return false;
    char line[64];
    int n = std::snprintf(line, sizeof line, "QEL_TEST_FAIL: %s %lu failed\n", kCallNames[i], s.count[i]);
    if (n > 0) win32::WriteStandardError(line, static_cast<uint32_t>(n));
    SetLastError(call == InjectedCall::write ? ERROR_DISK_FULL : ERROR_CRC);
    return true;
}

}  // namespace win32_detail
