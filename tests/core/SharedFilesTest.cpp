// The platform calls that keep files safe where others work too: the
// temporary-archive claim and its lock, the walk below a directory, and the
// failure seam that tests drive.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/Exceptions.h"
#include "core/Files.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

using qeltest::ScratchDir;
namespace fs = std::filesystem;

namespace {

// Uses lstat so that a link would give its own inode, and returns 0 when nothing is there.
// Comparing inodes tells whether a name still leads to the same file.
ino_t InodeOf(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SharedFiles, AClaimIsExclusiveWhileHeldAndALeftoverIsTakenOverAndReplaced) {
    ScratchDir dir;
    const std::string name = (dir / "arc.$$$").string();
    bool fresh = false;
    HANDLE first = ClaimTemporaryFile(name.c_str(), &fresh);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(fresh);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // Only the owner may read or write the temporary file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    bool again = true;
    // The second claim comes from the same process and is still refused, so the lock has to belong
    // to the open file, not to the process.
    EXPECT_EQ(ClaimTemporaryFile(name.c_str(), &again), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    // Closed without removing it: what a killed run leaves.
    const ino_t leftover = InodeOf(dir / "arc.$$$");
    ASSERT_TRUE(CloseHandle(first));
    HANDLE taken = ClaimTemporaryFile(name.c_str(), &fresh);
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(InodeOf(dir / "arc.$$$"), leftover);  // untouched until replaced
    EXPECT_EQ(ClaimTemporaryFile(name.c_str(), &again), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    // From here on only the returned handle is used; the old one must not be closed again. The
    // name now leads to a new inode, and the next claim shows that the new file is locked as well.
    HANDLE replaced = ReplaceWithNewFile(taken);
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(InodeOf(dir / "arc.$$$"), leftover);
    EXPECT_EQ(ClaimTemporaryFile(name.c_str(), &again), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The file is removed while its handle still holds the lock, so no other run can claim it
    // between removal and close.
    EXPECT_TRUE(DeleteFileByHandle(replaced));
    EXPECT_TRUE(CloseHandle(replaced));
    EXPECT_TRUE(fs::is_empty(dir.path()));  // no scratch file left anywhere
}

TEST(SharedFiles, TheWalkBelowADirectoryRefusesLinksAndDotDot) {
    ScratchDir dir, elsewhere;
    fs::create_directories(dir / "real" / "sub");
    fs::create_directory_symlink(elsewhere.path(), dir / "real" / "link");
    const std::string base = dir.path().string();
    struct Case {
        const char* relative;
        uint32_t error;
    };
    // Both separators count alike. A ".." is refused even where it would lead back inside the
    // base, and a trailing slash leaves no name for the last component.
    const Case refused[] = {
        {"real\\link\\f", ERROR_STOPPED_ON_SYMLINK},
        {"real/link/sub/f", ERROR_STOPPED_ON_SYMLINK},
        {"real/../real/f", ERROR_INVALID_NAME},
        {"real/sub/", ERROR_INVALID_NAME},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(CreateNewFileBelow(base.c_str(), c.relative, GENERIC_WRITE), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(CreateDirectoryBelow(base.c_str(), c.relative));
        // EntryBelow answers -1 when the walk itself fails, as distinct from 1 when something
        // stands at the name.
        EXPECT_EQ(EntryBelow(base.c_str(), c.relative), -1);
        EXPECT_FALSE(DeleteFileBelow(base.c_str(), c.relative));
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // A removal through a link planted after the file was made fails and
    // leaves the file the link leads to.
    qeltest::WriteFile(elsewhere / "victim", std::string("keep"));
    EXPECT_FALSE(DeleteFileBelow(base.c_str(), "real/link/victim"));
    EXPECT_EQ(GetLastError(), ERROR_STOPPED_ON_SYMLINK);
    EXPECT_TRUE(fs::exists(elsewhere / "victim"));
    fs::remove(elsewhere / "victim");
    // The last component is never followed either: a link there is
    // something standing at the name.
    EXPECT_EQ(EntryBelow(base.c_str(), "real/link"), 1);
    EXPECT_EQ(CreateNewFileBelow(base.c_str(), "real/link", GENERIC_WRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // Mixed separators and a "." component are accepted; they do not change where the file is
    // made.
    HANDLE made = CreateNewFileBelow(base.c_str(), "real\\sub/./f", GENERIC_WRITE);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(CloseHandle(made));
    EXPECT_TRUE(fs::is_regular_file(dir / "real" / "sub" / "f"));
    EXPECT_TRUE(DeleteFileBelow(base.c_str(), "real\\sub/f"));
    EXPECT_FALSE(fs::exists(dir / "real" / "sub" / "f"));
}

TEST(SharedFiles, InjectedFailuresHitTheNthCallOfTheirKind) {
    ScratchDir dir;
    const uint8_t byte = 1;
    {
        // Each item gives a kind of call and which one of that kind fails, counted from 1. The
        // first write therefore succeeds, and the second fails as a full disk.
        SetInjectedFailures("write:2,close:1");
        TTOutFile file;
        file.CreateBelow(dir.path().c_str(), "f");
        file.Write(&byte, 1);
        try {
            file.Write(&byte, 1);
            // Reached only if no exception came. It records the failure without throwing one that
            // the handler below would have to deal with.
            ADD_FAILURE() << "second write succeeded";
        } catch (const TTFileException& e) {
            EXPECT_STREQ(e.CauseName(), "diskFull");
        }
        file.Write(&byte, 1);  // only the second one
        try {
            file.CloseChecked();
            ADD_FAILURE() << "close succeeded";
        } catch (const TTFileException& e) {
            EXPECT_STREQ(e.CauseName(), "hardIO");
        }
    }
    {
        SetInjectedFailures("fsync:1,rename:1");
        TTOutFile file;
        file.CreateScratchBelow(dir.path().c_str(), "f");
        EXPECT_THROW(file.Flush(), TTFileException);
        // A failed rename must leave the object usable, because the same call is made again and
        // has to succeed.
        EXPECT_THROW(file.RenameReplacing("f"), TTFileException);
        file.RenameReplacing("f");
        file.CloseChecked();
    }
    // The injected failures outlive the file objects, so they are switched off before any later
    // test runs.
    SetInjectedFailures(nullptr);
    // The first block wrote bytes to "f" and the scratch file received none, so a size of 0 shows
    // that the scratch file now has the name.
    EXPECT_EQ(qeltest::ReadFile(dir / "f").size(), 0u);
}

}  // namespace
