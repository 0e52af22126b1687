// FILETIME arithmetic and the UTC / local time conversions. The local
// offset is always the one in force at the instant converted (with the TZ
// of the moment), so a time converted to local and back comes out exact.
#include <time.h>

#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

using platform_detail::Fail;

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// UTC offset in seconds of local time at the given POSIX instant.
int64_t OffsetAt(int64_t seconds) {
    tzset();
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

int64_t SecondsOf(uint64_t ticks) { return FloorDiv(static_cast<int64_t>(ticks) - kUnixEpochTicks, kTicksPerSecond); }

// ticks + seconds, failing outside the FILETIME range used here (0 .. 2^63).
bool AddSeconds(uint64_t ticks, int64_t seconds, uint64_t* out) {
    int64_t v = static_cast<int64_t>(ticks);
    int64_t d = seconds * static_cast<int64_t>(kTicksPerSecond);
    if (d < 0 && v < -d) return false;
    if (d > 0 && v > INT64_MAX - d) return false;
    *out = static_cast<uint64_t>(v + d);
    return true;
}

}  // namespace

FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    constexpr int64_t kMinSeconds = -kUnixEpochTicks / static_cast<int64_t>(kTicksPerSecond);
    constexpr int64_t kMaxSeconds = (INT64_MAX - kUnixEpochTicks) / static_cast<int64_t>(kTicksPerSecond) - 1;
    if (seconds < kMinSeconds) return FILETIME();
    if (seconds > kMaxSeconds) seconds = kMaxSeconds;
    int64_t ticks = seconds * static_cast<int64_t>(kTicksPerSecond) + kUnixEpochTicks + nanoseconds / 100;
    return U64ToFileTime(static_cast<uint64_t>(ticks));
}

void FileTimeToUnix(const FILETIME& time, int64_t* seconds, uint32_t* nanoseconds) {
    uint64_t v = FileTimeToU64(time);
    if (v > static_cast<uint64_t>(INT64_MAX)) v = static_cast<uint64_t>(INT64_MAX);
    int64_t rel = static_cast<int64_t>(v) - kUnixEpochTicks;
    int64_t sec = FloorDiv(rel, kTicksPerSecond);
    *seconds = sec;
    *nanoseconds = static_cast<uint32_t>((rel - sec * static_cast<int64_t>(kTicksPerSecond)) * 100);
}

bool FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    uint64_t v = FileTimeToU64(*utc);
    if (v > static_cast<uint64_t>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    uint64_t out;
    if (!AddSeconds(v, OffsetAt(SecondsOf(v)), &out)) return Fail(ERROR_INVALID_PARAMETER);
    *local = U64ToFileTime(out);
    return true;
}

bool LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    uint64_t v = FileTimeToU64(*local);
    if (v > static_cast<uint64_t>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    int64_t localSec = SecondsOf(v);
    // Find the instant u with u + offset(u) == local. The offset at
    // local - offset(local) is right except within a zone change; then the
    // offsets a day away are tried too.
    int64_t first = OffsetAt(localSec);
    int64_t candidates[] = {OffsetAt(localSec - first), first, OffsetAt(localSec - kSecondsPerDay),
                            OffsetAt(localSec + kSecondsPerDay)};
    int64_t chosen = candidates[0];
    for (int64_t off : candidates) {
        if (OffsetAt(localSec - off) == off) {
            chosen = off;
            break;
        }
    }
    uint64_t out;
    if (!AddSeconds(v, -chosen, &out)) return Fail(ERROR_INVALID_PARAMETER);
    *utc = U64ToFileTime(out);
    return true;
}

bool FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* fields) {
    uint64_t v = FileTimeToU64(*time);
    if (v > static_cast<uint64_t>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    uint64_t totalSeconds = v / kTicksPerSecond;
    int64_t days = static_cast<int64_t>(totalSeconds / kSecondsPerDay);  // since 1601-01-01
    uint64_t secOfDay = totalSeconds % kSecondsPerDay;

    // Civil date from a day count (proleptic Gregorian), counted from
    // 0000-03-01 so that leap days fall at the end of each year.
    int64_t z = days - 134774 + 719468;  // days since 0000-03-01
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) y += 1;

    fields->wYear = static_cast<uint16_t>(y);
    fields->wMonth = static_cast<uint16_t>(m);
    fields->wDay = static_cast<uint16_t>(d);
    fields->wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    fields->wHour = static_cast<uint16_t>(secOfDay / 3600);
    fields->wMinute = static_cast<uint16_t>(secOfDay / 60 % 60);
    fields->wSecond = static_cast<uint16_t>(secOfDay % 60);
    fields->wMilliseconds = static_cast<uint16_t>(v % kTicksPerSecond / 10000);
    return true;
}
