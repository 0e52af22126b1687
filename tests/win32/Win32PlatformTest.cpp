// The Windows platform layer against the real system calls: what it adds to
// them (device names refused, sorted listings, zero times left alone, only
// settable attributes set) and the Windows meanings the program relies on
// (no sharing, replace-on-rename, creation times), and '/' starting a
// switch on the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

using qeltest::ScratchDir;

namespace {

std::string S(const std::filesystem::path& p) { return p.string(); }

// Returns the names in the order the search delivers them. When the search cannot start, the
// result is empty and the error code is left for the caller to check, as the sorting test does.
std::vector<std::string> List(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    FINDHANDLE h = FindFirstFileA(pattern.c_str(), &d);
    if (!h) return names;
    do names.push_back(d.cFileName);
    while (FindNextFileA(h, &d));
    // Checked before FindClose, which could change the last error. It tells a listing that ran to
    // its end from one that broke off.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
    return names;
}

// Uses EXPECT because ASSERT needs a function returning void; a failed lookup is therefore
// reported and the test goes on with whatever d holds.
WIN32_FIND_DATAA FindOne(const std::string& name) {
    WIN32_FIND_DATAA d;
    FINDHANDLE h = FindFirstFileA(name.c_str(), &d);
    EXPECT_NE(h, nullptr) << name;
    if (h) FindClose(h);
    return d;
}

}  // namespace

TEST(Win32Files, OpenFilesAreNotSharedAndNonFilesAreRefused) {
    ScratchDir dir;
    const std::string name = S(dir / "a.txt");
    HANDLE first = CreateFileA(name.c_str(), GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(first, nullptr);
    // first is still open, so even a plain read must fail, and with the sharing error rather than
    // some other one.
    EXPECT_EQ(CreateFileA(name.c_str(), GENERIC_READ, OPEN_EXISTING), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CreateFileA(name.c_str(), GENERIC_WRITE, CREATE_NEW), nullptr);
    EXPECT_TRUE(CloseHandle(first));

    // Devices and directories are not files, whatever the creation mode.
    for (const char* device : {"NUL", "nul.txt", "CON", "COM1"}) {
        // CREATE_NEW is left out; the other modes could each open a device that is already there.
        // nul.txt checks that an extension does not hide the device name.
        for (uint32_t creation : {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS}) {
            SetLastError(0);
            HANDLE h = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, creation);
            EXPECT_EQ(h, nullptr) << device << " " << creation;
            if (h) CloseHandle(h);
        }
    }
    EXPECT_EQ(CreateFileA(S(dir.path()).c_str(), GENERIC_READ, OPEN_EXISTING), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileA("", GENERIC_READ, OPEN_EXISTING), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32Files, ReadWriteSeekAndCutWithBothSeparators) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    // '/' and '\' both separate; the name is handed to the system as it is.
    const std::string name = S(dir.path()) + "\\sub/f.bin";
    HANDLE f = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(f, nullptr);
    uint32_t n = 0;
    ASSERT_TRUE(WriteFile(f, "0123456789", 10, &n));
    EXPECT_EQ(n, 10u);
    uint64_t pos = 0;
    // Four back from the end of ten bytes is position 6. SetEndOfFile cuts at the current
    // position, so "6789" goes and "012345" stays.
    ASSERT_TRUE(SetFilePointer(f, -4, FILE_END, &pos));
    EXPECT_EQ(pos, 6u);
    ASSERT_TRUE(SetEndOfFile(f));
    ASSERT_TRUE(SetFilePointer(f, 0, FILE_BEGIN, nullptr));
    char buf[16] = {};
    // Asking for 16 bytes of a 6-byte file succeeds and reports the shorter count in n.
    ASSERT_TRUE(ReadFile(f, buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "012345");
    EXPECT_FALSE(SetFilePointer(f, -1, FILE_BEGIN, nullptr));
    EXPECT_TRUE(FlushFileBuffers(f));
    EXPECT_TRUE(CloseHandle(f));
    // Read back through the standard library, as a check independent of the calls under test. The
    // handle has to be closed first, since open files are not shared.
    EXPECT_EQ(qeltest::ReadFile(dir / "sub" / "f.bin").size(), 6u);
}

TEST(Win32Files, TimesAreTheFilesOwnAndZeroLeavesATimeAlone) {
    ScratchDir dir;
    const std::string name = S(dir / "t.txt");
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(f, nullptr);
    // The creation time is handed to the system too (Wine does not keep it,
    // so only the write time is checked here).
    const FILETIME creation = U64ToFileTime(132000000000000000ull);  // 2019
    const FILETIME write = U64ToFileTime(133000000000000000ull);     // 2022
    // The access time is passed as null, while the next call passes zero times: both ways of
    // leaving a time alone are covered.
    ASSERT_TRUE(SetFileTime(f, &creation, nullptr, &write));
    const FILETIME zero;
    ASSERT_TRUE(SetFileTime(f, &zero, &zero, &zero));  // all zero: nothing moves
    // Closed before the lookup by name, because a directory entry may lag behind the times set
    // through an open handle.
    ASSERT_TRUE(CloseHandle(f));
    EXPECT_EQ(FileTimeToU64(FindOne(name).ftLastWriteTime), FileTimeToU64(write));
    const FILETIME later = U64ToFileTime(133100000000000000ull);

    // Local time and back is exact, and calendar fields come from the system.
    FILETIME local, utc;
    // Only the round trip is compared, so the result does not depend on the time zone of the
    // machine.
    ASSERT_TRUE(FileTimeToLocalFileTime(&later, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    EXPECT_EQ(FileTimeToU64(utc), FileTimeToU64(later));
    SYSTEMTIME st;
    // 951782400 / 86400 is exactly 11016 days after 1970-01-01, a Thursday. 11016 leaves 5 when
    // divided by 7, and Thursday (4) plus 5 wraps round to 2, Tuesday, with Sunday as 0. The date
    // is also a leap day in a century year, which a simplified calendar rule would miss.
    const FILETIME known = FileTimeFromUnix(951782400, 0);  // 2000-02-29 00:00:00, a Tuesday
    ASSERT_TRUE(FileTimeToSystemTime(&known, &st));
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wDayOfWeek, 2);
}

TEST(Win32Names, AttributesAreTheFilesOwnAndOnlySettableBitsAreSet) {
    ScratchDir dir;
    const std::string name = S(dir / "h.txt");
    qeltest::WriteFile(dir / "h.txt", std::string("x"));
    // A stored directory or reparse-point bit is not set on a file.
    ASSERT_TRUE(SetFileAttributesA(
        name.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | 0x400));
    const uint32_t a = GetFileAttributesA(name.c_str());
    // The mask leaves out bits the system may add by itself, such as the archive bit, and keeps
    // the four that were asked for. Two of them must have arrived.
    EXPECT_EQ(a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | 0x400),
              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(FindOne(name).dwFileAttributes, a);
    // Read-only files cannot be deleted until the attribute goes.
    EXPECT_FALSE(DeleteFileA(name.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Zero clears the read-only bit, which is what lets the deletion below succeed.
    ASSERT_TRUE(SetFileAttributesA(name.c_str(), 0));
    EXPECT_EQ(GetFileAttributesA(name.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_TRUE(DeleteFileA(name.c_str()));
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32Names, MoveReplacesOnlyWhenAsked) {
    ScratchDir dir;
    const std::string from = S(dir / "new.$$$"), to = S(dir / "arc.qel");
    qeltest::WriteFile(dir / "new.$$$", std::string("new"));
    qeltest::WriteFile(dir / "arc.qel", std::string("old"));
    // Both refusals must leave the source in place, or the third move would have nothing to
    // rename. Write-through alone does not give leave to replace.
    EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
    ASSERT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(qeltest::ReadFile(dir / "arc.qel"), qeltest::Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(GetFileAttributesA(from.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(CreateDirectoryA(S(dir / "d").c_str()));
    EXPECT_FALSE(CreateDirectoryA(S(dir / "d").c_str()));
    // The parent "no" does not exist and is not created on the way, hence a path error instead of
    // a file error.
    EXPECT_FALSE(CreateDirectoryA(S(dir / "no" / "d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32Find, ListingsAreSortedWithoutRegardToCaseAndSingleNamesLookedUp) {
    ScratchDir dir;
    // Each file holds its own name, which is where the size of 5 for B.dat below comes from. The
    // mixed case matters: in plain byte order B.dat, C.TXT and Dir would come before a.txt.
    for (const char* name : {"b.txt", "C.TXT", "a.txt", "B.dat"}) qeltest::WriteFile(dir / name, std::string(name));
    std::filesystem::create_directory(dir / "Dir");
    const std::string all = S(dir.path()) + "\\*.*";
    // "*.*" also matches Dir, which has no dot. B.dat precedes b.txt because the first letters
    // count as equal and 'd' sorts before 't'.
    EXPECT_EQ(List(all), (std::vector<std::string>{".", "..", "a.txt", "B.dat", "b.txt", "C.TXT", "Dir"}));
    EXPECT_EQ(List(S(dir.path()) + "\\*.txt"), (std::vector<std::string>{"a.txt", "b.txt", "C.TXT"}));

    WIN32_FIND_DATAA d = FindOne(S(dir / "B.dat"));
    EXPECT_STREQ(d.cFileName, "B.dat");
    EXPECT_EQ(d.nFileSizeLow, 5u);
    EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(FindOne(S(dir / "Dir")).dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // An existing directory without a match and a missing directory both give an empty list; only
    // the error code tells them apart.
    EXPECT_EQ(List(S(dir / "none*")), std::vector<std::string>());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(List(S(dir / "missing" / "*.*")), std::vector<std::string>());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32Below, StoredNamesThatWindowsWouldReadOtherwiseAreRefused) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    const std::string base = S(dir.path());
    // Components the system trims to ".." or to nothing, streams and drives.
    for (const char* name : {"..\\x", ".. \\x", "...\\x", "sub\\. .\\x", "a:b", "sub\\x:stream", " ", "sub\\"}) {
        // Every name here expects the same error, so a code left from the previous round could
        // hide a call that failed without setting one.
        SetLastError(0);
        HANDLE h = CreateNewFileBelow(base.c_str(), name, GENERIC_WRITE);
        EXPECT_EQ(h, nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << name;
        if (h) CloseHandle(h);
    }
    // A file in the way of a directory, a missing directory, a device.
    qeltest::WriteFile(dir / "file", std::string("x"));
    // A file used as a directory gives the same error as a directory that is missing. For the
    // device below only the refusal is checked, not the code.
    EXPECT_EQ(CreateNewFileBelow(base.c_str(), "file\\x", GENERIC_WRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CreateNewFileBelow(base.c_str(), "none\\x", GENERIC_WRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CreateNewFileBelow(base.c_str(), "sub\\NUL", GENERIC_WRITE), nullptr);

    // Plain names work, with either separator, and never replace.
    HANDLE h = CreateNewFileBelow(base.c_str(), ".\\sub/new.txt", GENERIC_WRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(CreateNewFileBelow(base.c_str(), "sub\\new.txt", GENERIC_WRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // EntryBelow has three answers: 1 for an entry that exists, 0 for a name that is free in a
    // directory that can be reached, and -1 when the directory itself is missing, be it below the
    // base or the base.
    EXPECT_EQ(EntryBelow(base.c_str(), "sub\\new.txt"), 1);
    EXPECT_EQ(EntryBelow(base.c_str(), "sub\\old.txt"), 0);
    EXPECT_EQ(EntryBelow(base.c_str(), "none\\old.txt"), -1);
    EXPECT_EQ(EntryBelow(S(dir / "none").c_str(), "old.txt"), -1);
    EXPECT_TRUE(CreateDirectoryBelow(base.c_str(), "sub\\d"));
    EXPECT_FALSE(CreateDirectoryBelow(base.c_str(), "sub\\d"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST(Win32Below, FilesRenameAndRemoveThemselvesWhileOpen) {
    ScratchDir dir;
    const std::string base = S(dir.path());
    qeltest::WriteFile(dir / "out.txt", std::string("old"));
    // out.txt exists already, so making a scratch file for it must not collide with it; the old
    // content is replaced only by the rename.
    HANDLE scratch = CreateScratchFileBelow(base.c_str(), "out.txt");
    ASSERT_NE(scratch, nullptr);
    // Not shared: nobody else reads or writes it meanwhile.
    uint32_t n = 0;
    ASSERT_TRUE(WriteFile(scratch, "new", 3, &n));
    // The target is a bare name, and the checks below find the file in the directory the scratch
    // file was made in. The handle stays usable after the rename, so the attributes are set
    // through it; the directory bit is dropped, as it is when setting by name.
    ASSERT_TRUE(RenameFileByHandle(scratch, "out.txt", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_TRUE(SetFileAttributesByHandle(scratch, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(CloseHandle(scratch));
    EXPECT_EQ(qeltest::ReadFile(dir / "out.txt"), qeltest::Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(GetFileAttributesA(S(dir / "out.txt").c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY),
              FILE_ATTRIBUTE_HIDDEN);
    // Nothing but out.txt is left, so the scratch file's own name has gone with the rename.
    EXPECT_EQ(List(base + "\\*.*"), (std::vector<std::string>{".", "..", "out.txt"}));

    // A read-only file is replaced too, as a rename replaces one on POSIX.
    ASSERT_TRUE(SetFileAttributesA(S(dir / "out.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE again = CreateScratchFileBelow(base.c_str(), "out.txt");
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(WriteFile(again, "newer", 5, &n));
    EXPECT_TRUE(RenameFileByHandle(again, "out.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(CloseHandle(again));
    // "newer" has 5 bytes and the earlier content 3, so the size is enough to show the
    // replacement.
    EXPECT_EQ(qeltest::ReadFile(dir / "out.txt").size(), 5u);

    HANDLE gone = CreateNewFileBelow(base.c_str(), "gone.txt", GENERIC_WRITE);
    ASSERT_NE(gone, nullptr);
    // Without the replace flag the rename fails on the existing out.txt. The handle must survive
    // that failure, because the file is then deleted through it and has to be gone once it is
    // closed.
    EXPECT_FALSE(RenameFileByHandle(gone, "out.txt", MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_TRUE(DeleteFileByHandle(gone));
    EXPECT_TRUE(CloseHandle(gone));
    EXPECT_EQ(GetFileAttributesA(S(dir / "gone.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32Temporary, ClaimedExclusivelyAndLeftoversTakenOverInPlace) {
    ScratchDir dir;
    const std::string name = S(dir / "arc.$$$");
    bool fresh = false;
    HANDLE first = ClaimTemporaryFile(name.c_str(), &fresh);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(fresh);
    // A second run finds it held.
    EXPECT_EQ(ClaimTemporaryFile(name.c_str(), &fresh), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The two handles are closed separately: writing through the duplicate and closing it leaves
    // first valid, and first is closed by itself afterwards.
    HANDLE data = DuplicateFileHandle(first);
    ASSERT_NE(data, nullptr);
    uint32_t n = 0;
    ASSERT_TRUE(WriteFile(data, "partial", 7, &n));
    EXPECT_TRUE(CloseHandle(data));
    EXPECT_TRUE(CloseHandle(first));  // as a run that ended abnormally leaves it

    // The same name can be claimed again now that no handle holds it. fresh turns false because
    // the file was already there, with the 7 bytes of "partial" in it.
    HANDLE leftover = ClaimTemporaryFile(name.c_str(), &fresh);
    ASSERT_NE(leftover, nullptr);
    EXPECT_FALSE(fresh);
    // From here on the test uses and closes only replaced, not leftover.
    HANDLE replaced = ReplaceWithNewFile(leftover);
    ASSERT_NE(replaced, nullptr);
    EXPECT_TRUE(SetRemoveOnInterrupt(replaced, true));
    // arc.qel does not exist yet, so the call must also succeed when there is no file to take the
    // access from.
    EXPECT_TRUE(SetFileAccessLike(replaced, S(dir / "arc.qel").c_str()));
    EXPECT_TRUE(RenameFileByHandle(replaced, "arc.qel", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_TRUE(CloseHandle(replaced));
    // A size of 0 shows that none of the 7 leftover bytes came through into the new file.
    EXPECT_EQ(qeltest::ReadFile(dir / "arc.qel").size(), 0u);
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);

    // A directory in the way is not a leftover.
    std::filesystem::create_directory(dir / "arc.$$$");
    EXPECT_EQ(ClaimTemporaryFile(name.c_str(), &fresh), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST(Win32CommandLine, SlashStartsASwitchAsDashDoesAndPathsStayNames) {
    SwitchParser parser;
    parser.DefineStandard();
    // "-r/y" holds two switches in one argument, the slash starting the second. In "Z:/tmp/y" the
    // slash is not at the start, so the argument stays a name and adds no switch; the three names
    // keep their order as tokens 0 to 2.
    for (const char* argument : {"/md256", "-r/y", "C:\\work\\docs.qel", "\\\\server\\share\\x.txt", "Z:/tmp/y"})
        ASSERT_TRUE(parser.Parse(argument, true)) << argument;
    EXPECT_TRUE(parser.Found(kSwitchMD256));
    EXPECT_TRUE(parser.Found(kSwitchRecurse));
    EXPECT_TRUE(parser.Found(kSwitchYes));
    ASSERT_EQ(parser.TokenCount(), 3u);
    EXPECT_STREQ(parser.Token(0), "C:\\work\\docs.qel");
    EXPECT_STREQ(parser.Token(1), "\\\\server\\share\\x.txt");
    EXPECT_STREQ(parser.Token(2), "Z:/tmp/y");
}
