/*
 * Exercises Windows-style file, time and attribute calls on top of a POSIX system. Failures travel
 * from errno to a Windows error number, then to the last error, and from there to an exception
 * cause. The last error is shared state, so it is read directly after the call under test. The
 * time zone and the umask belong to the whole process, so tests that change them put them back.
 * Tests that touch files do so in a scratch directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Exceptions.h"
#include "core/FileFunctions.h"
#include "core/Files.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

using qeltest::ScratchDir;

namespace {

// The returned string is a temporary. A pointer from c_str() on it is valid only until the end of
// the full expression, which is enough for a call argument.
std::string S(const std::filesystem::path& p) { return p.string(); }

// Sets TZ for the life of the object and puts the old value back.
class ZoneGuard {
public:
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned. An unset TZ is remembered separately from an empty one, since the two do not mean
    // the same.
    explicit ZoneGuard(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (old) oldValue = old;
        setenv("TZ", zone, 1);
        // The C library keeps its own parsed copy of the zone, and tzset makes it read TZ again.
        tzset();
    }
    ~ZoneGuard() {
        if (hadOld)
            setenv("TZ", oldValue.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld;
    std::string oldValue;
};

// Looks up one name and closes the search before returning. It uses EXPECT because a fatal
// assertion cannot be used in a function that returns a value, so the caller carries on after a
// failed lookup.
WIN32_FIND_DATAA FindOne(const std::string& name) {
    WIN32_FIND_DATAA d;
    FINDHANDLE h = FindFirstFileA(name.c_str(), &d);
    EXPECT_NE(h, nullptr) << name;
    if (h) FindClose(h);
    return d;
}

}  // namespace

TEST(Platform, ErrnoMapsToWindowsNumbersAndCauses) {
    struct Row {
        int error;
        uint32_t windows;
        const char* cause;
    };
    // Several errno values may share one Windows number, and those without a closer match become
    // ERROR_GEN_FAILURE.
    const Row rows[] = {
        {0, 0, "none"},
        {ENOENT, 2, "fileNotFound"},
        {ENOTDIR, 3, "badPath"},
        {EMFILE, 4, "tooManyOpenFiles"},
        {EACCES, 5, "accessDenied"},
        {EPERM, 5, "accessDenied"},
        {EROFS, 5, "accessDenied"},
        {EBADF, 6, "fileNotFound"},
        {ENOSPC, 112, "diskFull"},
        {EDQUOT, 112, "diskFull"},
        {EIO, 23, "hardIO"},
        {EBUSY, 32, "sharingViolation"},
        {ETXTBSY, 32, "sharingViolation"},
        {ENAMETOOLONG, 206, "badPath"},
        {EEXIST, 80, "accessDenied"},
        {EINVAL, ERROR_GEN_FAILURE, "generic"},
        {ELOOP, ERROR_GEN_FAILURE, "generic"},
        {ENOMEM, ERROR_GEN_FAILURE, "generic"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(WindowsErrorFromErrno(r.error), r.windows) << r.error;
        // Follows the whole chain: EIO becomes 23, MapSystemError turns 23 into cause 10, and its
        // name is hardIO.
        EXPECT_STREQ(TTFileException(MapSystemError(WindowsErrorFromErrno(r.error))).CauseName(), r.cause) << r.error;
    }
}

TEST(Platform, FailingCallsSetTheLastError) {
    ScratchDir dir;
    EXPECT_EQ(CreateFileA(S(dir / "none").c_str(), GENERIC_READ, OPEN_EXISTING), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA(S(dir / "none").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA(S(dir.path()).c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A name of 300 bytes is over the usual limit of 255 for one path component.
    std::string longName = S(dir.path()) + "/" + std::string(300, 'n');
    EXPECT_EQ(CreateFileA(longName.c_str(), GENERIC_WRITE, OPEN_ALWAYS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(CreateDirectoryA(S(dir.path()).c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    WIN32_FIND_DATAA d;
    // The directory exists but nothing in it fits, which is "file not found". In the next search
    // the directory itself is missing, which is "path not found".
    EXPECT_EQ(FindFirstFileA(S(dir / "*.xyz").c_str(), &d), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA(S(dir / "nodir" / "*.*").c_str(), &d), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Platform, PipesAreNeitherOpenedNorListed) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(S(dir / "pipe").c_str(), 0600), 0);
    qeltest::WriteFile(dir / "file", std::string("x"));
    // Opening must not wait for a writer.
    EXPECT_EQ(CreateFileA(S(dir / "pipe").c_str(), GENERIC_READ, OPEN_EXISTING), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    WIN32_FIND_DATAA d;
    // Here "*.*" means every entry, so "file" is found although it has no dot. WildcardMatch by
    // itself treats the dot as an ordinary character.
    FINDHANDLE h = FindFirstFileA(S(dir / "*.*").c_str(), &d);
    ASSERT_NE(h, nullptr);
    // The first entry comes with the opening call, so it has to be stored before the loop asks for
    // the next one.
    std::vector<std::string> names = {d.cFileName};
    while (FindNextFileA(h, &d)) names.push_back(d.cFileName);
    // FindNextFileA returns false both at the end and on failure; only the last error tells them
    // apart.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
    EXPECT_EQ(names, std::vector<std::string>({".", "..", "file"}));
}

TEST(Platform, FileTimeArithmetic) {
    // 1970-01-01 is 11644473600 s after 1601-01-01.
    FILETIME epoch = FileTimeFromUnix(0, 0);
    EXPECT_EQ(FileTimeToU64(epoch), 116444736000000000ULL);
    // A tick is 100 ns, so 123456789 ns becomes 1234567 ticks and the last 89 ns are lost. The way
    // back gives 123456700.
    FILETIME t = FileTimeFromUnix(1700000000, 123456789);
    EXPECT_EQ(FileTimeToU64(t), 116444736000000000ULL + 1700000000ULL * 10000000 + 1234567);
    int64_t sec;
    uint32_t nsec;
    FileTimeToUnix(t, &sec, &nsec);
    EXPECT_EQ(sec, 1700000000);
    EXPECT_EQ(nsec, 123456700u);
    // This lies 9999995 ticks before 1970. Seconds must round down to -1 so that the rest is a
    // positive 5 ticks, or 500 ns; rounding toward zero would give 0 seconds and a negative rest.
    FileTimeToUnix(FileTimeFromUnix(-1, 500), &sec, &nsec);  // before 1970
    EXPECT_EQ(sec, -1);
    EXPECT_EQ(nsec, 500u);

    struct Case {
        uint64_t ticks;
        uint16_t y, mo, dow, d, h, mi, s, ms;
    };
    // Weekdays count from Sunday as 0. Fractions are cut, not rounded: 12345678 ticks are 1 second
    // and 234 ms, and 9999999 ticks stay at 999 ms instead of moving into the next year.
    const Case cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},
        {116444736000000000ULL, 1970, 1, 4, 1, 0, 0, 0, 0},
        {116444736000000000ULL + 951782400ULL * 10000000 + 12345678, 2000, 2, 2, 29, 0, 0, 1, 234},
        {116444736000000000ULL + 1735689599ULL * 10000000 + 9999999, 2024, 12, 2, 31, 23, 59, 59, 999},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st;
        FILETIME ft = U64ToFileTime(c.ticks);
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(st.wYear, c.y);
        EXPECT_EQ(st.wMonth, c.mo);
        EXPECT_EQ(st.wDayOfWeek, c.dow);
        EXPECT_EQ(st.wDay, c.d);
        EXPECT_EQ(st.wHour, c.h);
        EXPECT_EQ(st.wMinute, c.mi);
        EXPECT_EQ(st.wSecond, c.s);
        EXPECT_EQ(st.wMilliseconds, c.ms);
    }
    SYSTEMTIME st;
    // With the top bit set the value would be negative as a signed number, and the conversion must
    // refuse it.
    FILETIME tooLate = U64ToFileTime(0x8000000000000000ULL);
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

TEST(Platform, LocalTimeRoundTripsInEveryZone) {
    FILETIME zero;
    // Zero stands for "no time", so neither conversion may shift it by the zone's offset.
    EXPECT_TRUE(IsZeroTime(ToLocalTime(zero)));
    EXPECT_TRUE(IsZeroTime(ToUtcTime(zero)));

    const uint64_t base = 116444736000000000ULL;
    const uint64_t second = 10000000;
    // In these POSIX zone strings the sign is reversed: EST5 is five hours behind UTC and CET-1
    // one hour ahead. The last zone has a half-hour offset and no summer time.
    for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30"}) {
        ZoneGuard guard(zone);
        // Winter, summer, and instants beside the 2024 spring change in the
        // US (10 March, 07:00 UTC).
        const uint64_t instants[] = {base + 1705000000ULL * second + 1234567, base + 1720000000ULL * second + 7,
                                     base + 1710053999ULL * second, base + 1710054000ULL * second,
                                     base + 1710057600ULL * second + 5};
        // In the US zone the second before the change is 01:59:59 local time and the next one is
        // 03:00:00. Each still has a single UTC reading. The list has no instant from autumn's
        // repeated hour, where one local time stands for two.
        for (uint64_t u : instants) {
            FILETIME utc = U64ToFileTime(u);
            FILETIME local = ToLocalTime(utc);
            EXPECT_EQ(FileTimeToU64(ToUtcTime(local)), u) << zone;
        }
    }
    {
        ZoneGuard guard("EST5EDT,M3.2.0,M11.1.0");
        FILETIME winter = U64ToFileTime(base + 1705000000ULL * second);
        FILETIME summer = U64ToFileTime(base + 1720000000ULL * second);
        // The offset has to be the one in force at the instant converted, not the one in force
        // when the test runs.
        EXPECT_EQ(FileTimeToU64(winter) - FileTimeToU64(ToLocalTime(winter)), 5 * 3600 * second);
        EXPECT_EQ(FileTimeToU64(summer) - FileTimeToU64(ToLocalTime(summer)), 4 * 3600 * second);
    }
}

TEST(Platform, TimesRoundTripThroughAFile) {
    ScratchDir dir;
    const std::string name = S(dir / "t.txt");
    qeltest::WriteFile(name, std::string("data"));
    ZoneGuard guard("CET-1CEST,M3.5.0,M10.5.0/3");
    const uint64_t base = 116444736000000000ULL;
    // SetTimes takes local times, while a search returns UTC, so the results below are converted
    // before comparing. The odd ticks, 1234567 and 89, show that fractions of a second survive
    // storage.
    FILETIME write = ToLocalTime(U64ToFileTime(base + 1720000000ULL * 10000000 + 1234567));
    FILETIME access = ToLocalTime(U64ToFileTime(base + 1700000000ULL * 10000000 + 89));
    {
        TTOutFile f;
        f.Open(name.c_str());
        EXPECT_TRUE(f.SetTimes(FILETIME(), access, write));
    }
    WIN32_FIND_DATAA d = FindOne(name);
    EXPECT_EQ(FileTimeToU64(ToLocalTime(d.ftLastWriteTime)), FileTimeToU64(write));
    EXPECT_EQ(FileTimeToU64(ToLocalTime(d.ftLastAccessTime)), FileTimeToU64(access));

    // Zero times leave the file's times alone.
    {
        TTOutFile f;
        f.Open(name.c_str());
        EXPECT_TRUE(f.SetTimes(FILETIME(), FILETIME(), FILETIME()));
    }
    EXPECT_EQ(FileTimeToU64(FindOne(name).ftLastWriteTime), FileTimeToU64(d.ftLastWriteTime));
    // A file object that was never opened answers false instead of raising an exception.
    TTOutFile closed;
    EXPECT_FALSE(closed.SetTimes(write, write, write));
}

TEST(Platform, AttributesOfEntriesAndSettingReadOnly) {
    ScratchDir dir;
    qeltest::WriteFile(dir / "plain", std::string("1"));
    qeltest::WriteFile(dir / ".hidden", std::string("22"));
    std::filesystem::create_directory(dir / "sub");
    // Archive is reported for ordinary files and hidden for names with a leading dot; a directory
    // has only its own flag.
    EXPECT_EQ(FindOne(S(dir / "plain")).dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(FindOne(S(dir / ".hidden")).dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(FindOne(S(dir / ".hidden")).nFileSizeLow, 2u);
    EXPECT_EQ(FindOne(S(dir / "sub")).dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);

    const std::string plain = S(dir / "plain");
    // chmod ignores the umask, so the starting mode is known. Read-only then clears all three
    // write bits: 0664 becomes 0444.
    chmod(plain.c_str(), 0664);
    EXPECT_TRUE(SetFileAttributesA(plain.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    struct stat st;
    stat(plain.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(GetFileAttributesA(plain.c_str()), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // The hidden flag is accepted but leaves no trace, because it is derived from the name, and
    // "plain" has no leading dot.
    EXPECT_TRUE(SetFileAttributesA(plain.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    stat(plain.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // only the owner's write bit comes back
    EXPECT_EQ(GetFileAttributesA(plain.c_str()), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_FALSE(SetFileAttributesA(S(dir / "missing").c_str(), 0));
    EXPECT_EQ(GetFileAttributesA(S(dir / "missing").c_str()), INVALID_FILE_ATTRIBUTES);

    // Deleting a link removes the link and leaves its target's mode alone.
    SetFileAttributesA(plain.c_str(), FILE_ATTRIBUTE_READONLY);
    // The link's target is relative to the link's own directory, so it leads to the read-only file
    // beside it.
    std::filesystem::create_symlink("plain", dir / "link");
    EXPECT_TRUE(DeleteFileA(S(dir / "link").c_str()));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(GetFileAttributesA(plain.c_str()), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);

    // The file is still read-only here. On POSIX, removing it needs write permission on the
    // directory, not on the file.
    EXPECT_TRUE(DeleteFileA(plain.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "plain"));
    EXPECT_FALSE(DeleteFileA(plain.c_str()));
}

TEST(Platform, DirectoriesAreCreatedWithTheUmask) {
    ScratchDir dir;
    // A fixed umask makes the expected mode independent of the user's setting: 0777 without 022 is
    // 0755. It is restored before the first assertion that could leave the test.
    mode_t old = umask(022);
    EXPECT_TRUE(CreateDirectoryA((S(dir.path()) + "\\made").c_str()));
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(S(dir / "made").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // A missing parent gives ENOENT and so "file not found", unlike the search in a missing
    // directory, which reports the path.
    EXPECT_FALSE(CreateDirectoryA(S(dir / "no" / "deeper").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Platform, MovingAndReplacing) {
    ScratchDir dir;
    const std::string a = S(dir / "a"), b = S(dir / "b"), c = S(dir / "c");
    qeltest::WriteFile(a, std::string("new"));
    qeltest::WriteFile(b, std::string("old"));
    EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));  // plain move keeps an existing target
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(qeltest::ReadFile(b), qeltest::Bytes({'o', 'l', 'd'}));

    SetFileAttributesA(b.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));  // even over a read-only file
    EXPECT_EQ(qeltest::ReadFile(b), qeltest::Bytes({'n', 'e', 'w'}));
    EXPECT_FALSE(std::filesystem::exists(a));

    EXPECT_TRUE(MoveFileExA(b.c_str(), c.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));  // no old file
    EXPECT_EQ(qeltest::ReadFile(c), qeltest::Bytes({'n', 'e', 'w'}));

    // A failed replacement leaves the old file untouched.
    EXPECT_FALSE(MoveFileExA(S(dir / "missing").c_str(), c.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(qeltest::ReadFile(c), qeltest::Bytes({'n', 'e', 'w'}));
    std::filesystem::create_directory(dir / "d");
    // A file cannot take the place of a directory, and the source must still be there after the
    // refusal.
    EXPECT_FALSE(MoveFileExA(c.c_str(), S(dir / "d").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(std::filesystem::exists(c));
}

TEST(FileFunctions, FileExistsFindsFilesDirectoriesAndWildcards) {
    ScratchDir dir;
    qeltest::WriteFile(dir / "Docs.qel", std::string("x"));
    std::filesystem::create_directory(dir / "sub");
    const std::string base = S(dir.path()) + "\\";
    EXPECT_TRUE(FileExists((base + "Docs.qel").c_str()));
    EXPECT_FALSE(FileExists((base + "docs.qel").c_str()));  // names are case-sensitive here
    EXPECT_TRUE(FileExists((base + "sub").c_str()));
    // A mask is compared without regard to case, so "*.QEL" finds Docs.qel, while a plain name
    // must match exactly.
    EXPECT_TRUE(FileExists((base + "*.QEL").c_str()));
    EXPECT_TRUE(FileExists((base + "D?cs*").c_str()));
    EXPECT_FALSE(FileExists((base + "*.txt").c_str()));
    EXPECT_FALSE(FileExists((base + "nothing").c_str()));
    EXPECT_FALSE(FileExists((base + "nodir\\x").c_str()));
    EXPECT_FALSE(FileExists(""));
}

TEST(Platform, CodePageCallsPassBytesThrough) {
    SetFileApisToOEM();
    // The text mixes a valid UTF-8 sequence with a lone 0x94, so any decoding or conversion of the
    // bytes would show. The output needs no more room than the input.
    const char text[] = "na\xc3\xafve \x94 x";
    char out[sizeof text];
    EXPECT_TRUE(CharToOemA(text, out));
    EXPECT_STREQ(out, text);
    char same[] = "abc\x80";
    // Source and destination may be the same buffer.
    EXPECT_TRUE(CharToOemA(same, same));
    EXPECT_STREQ(same, "abc\x80");
}
