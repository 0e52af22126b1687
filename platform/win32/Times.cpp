// FILETIME conversions through the system. FileTimeToLocalFileTime and
// LocalFileTimeToFileTime apply the time zone's bias in force now (not the
// one at the instant converted, as on POSIX), so a file's local time can
// differ by the daylight-saving hour between the two programs.
#include "platform/Platform.h"
#include "platform/win32/Kernel32.h"

namespace {
constexpr int64_t kTicksPerSecond = 10000000;
// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

bool FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    uint64_t out;
    if (!win32::FileTimeToLocalFileTime(FileTimeToU64(*utc), &out)) return false;
    *local = U64ToFileTime(out);
    return true;
}

bool LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    uint64_t out;
    if (!win32::LocalFileTimeToFileTime(FileTimeToU64(*local), &out)) return false;
    *utc = U64ToFileTime(out);
    return true;
}

bool FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* fields) {
    uint16_t f[8];
    if (!win32::FileTimeToSystemTime(FileTimeToU64(*time), f)) return false;
    fields->wYear = f[0];
    fields->wMonth = f[1];
    fields->wDayOfWeek = f[2];
    fields->wDay = f[3];
    fields->wHour = f[4];
    fields->wMinute = f[5];
    fields->wSecond = f[6];
    fields->wMilliseconds = f[7];
    return true;
}

FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    constexpr int64_t kMinSeconds = -kUnixEpochTicks / kTicksPerSecond;
    constexpr int64_t kMaxSeconds = (INT64_MAX - kUnixEpochTicks) / kTicksPerSecond - 1;
    if (seconds < kMinSeconds) return FILETIME();
    if (seconds > kMaxSeconds) seconds = kMaxSeconds;
    int64_t ticks = seconds * kTicksPerSecond + kUnixEpochTicks + nanoseconds / 100;
    return U64ToFileTime(static_cast<uint64_t>(ticks));
}

void FileTimeToUnix(const FILETIME& time, int64_t* seconds, uint32_t* nanoseconds) {
    uint64_t v = FileTimeToU64(time);
    if (v > static_cast<uint64_t>(INT64_MAX)) v = static_cast<uint64_t>(INT64_MAX);
    int64_t rel = static_cast<int64_t>(v) - kUnixEpochTicks;
    int64_t sec = FloorDiv(rel, kTicksPerSecond);
    *seconds = sec;
    *nanoseconds = static_cast<uint32_t>((rel - sec * kTicksPerSecond) * 100);
}
