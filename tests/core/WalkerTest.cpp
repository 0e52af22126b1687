/*
 * Checks which files a directory walk yields, in what order, and with which attributes and times.
 * Each test makes a scratch directory the current one through InDirectory and drives TTFileWalker
 * with a mask list; Walk collects the paths where a whole listing is compared. Paths come back
 * relative, with backslashes between directories. InDirectory is declared after the ScratchDir, so
 * the old directory is restored before the scratch object is destroyed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/FileFunctions.h"
#include "core/FileWalker.h"
#include "support/TestSupport.h"

using qeltest::ScratchDir;

namespace {

// The walk is relative to the current directory: run it inside dir.
class InDirectory {
public:
    // The old path is saved in the initializer, before the change. The destructor goes back to it
    // even when a failed ASSERT leaves the test early.
    explicit InDirectory(const std::filesystem::path& dir) : old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(old); }

private:
    std::filesystem::path old;
};

// Collects paths until Next returns something other than 0, then calls it twice more, because the
// end has to be stable and reported as 1.
std::vector<std::string> Walk(const TTMaskList& masks, bool recurse) {
    TTFileWalker walker(&masks, recurse);
    std::vector<std::string> paths;
    while (walker.Next() == 0) paths.push_back(walker.GetPath());
    EXPECT_EQ(walker.Next(), 1);  // stays over
    EXPECT_EQ(walker.Next(), 1);
    return paths;
}

using Paths = std::vector<std::string>;

// a.txt, b.dat, s\c.txt, s\t\d.txt, s\e.dat, z.txt, plus an empty directory.
void MakeTree(const ScratchDir& dir) {
    std::filesystem::create_directories(dir / "s" / "t");
    std::filesystem::create_directories(dir / "empty");
    for (const char* f : {"a.txt", "b.dat", "s/c.txt", "s/t/d.txt", "s/e.dat", "z.txt"})
        qeltest::WriteFile(dir / f, std::string(f));
}

}  // namespace

TEST(TTFileWalker, WithoutRecursionOnlyTheStartingDirectory) {
    ScratchDir dir;
    MakeTree(dir);
    InDirectory in(dir.path());
    TTMaskList all;
    all.AddMask("*");
    EXPECT_EQ(Walk(all, false), Paths({"a.txt", "b.dat", "z.txt"}));
    TTMaskList txt;
    // Masks ignore letter case, so this one finds a.txt and z.txt.
    txt.AddMask("*.TXT");
    EXPECT_EQ(Walk(txt, false), Paths({"a.txt", "z.txt"}));
}

TEST(TTFileWalker, RecursionYieldsSubdirectoryFilesWhereTheyAreMet) {
    ScratchDir dir;
    MakeTree(dir);
    InDirectory in(dir.path());
    TTMaskList all;
    all.AddMask("*");
    // Directories take their place in the same name order as files: everything below s comes
    // between b.dat and z.txt, and t follows e.dat inside s.
    EXPECT_EQ(Walk(all, true), Paths({"a.txt", "b.dat", "s\\c.txt", "s\\e.dat", "s\\t\\d.txt", "z.txt"}));
    TTMaskList txt;
    txt.AddMask("*.TXT");  // masks apply in every subdirectory
    EXPECT_EQ(Walk(txt, true), Paths({"a.txt", "s\\c.txt", "s\\t\\d.txt", "z.txt"}));
    // A list without masks selects nothing; it does not stand for all files.
    TTMaskList none;
    EXPECT_EQ(Walk(none, true), Paths());
}

TEST(TTFileWalker, ExclusionsAreExactAndCaseSensitive) {
    ScratchDir dir;
    MakeTree(dir);
    InDirectory in(dir.path());
    TTMaskList masks;
    masks.AddMask("*");
    // An exclusion is compared with the whole relative path as the walk yields it, so it needs the
    // directory and the backslash.
    masks.AddExclusion("s\\c.txt");
    masks.AddExclusion("A.TXT");  // other letter case: not excluded
    masks.AddExclusion("z.txt");
    EXPECT_EQ(Walk(masks, true), Paths({"a.txt", "b.dat", "s\\e.dat", "s\\t\\d.txt"}));
}

TEST(TTFileWalker, SortedByNameIgnoringCaseWithHiddenFilesAndFileLinks) {
    ScratchDir dir;
    for (const char* f : {"b", "A", "c", "a2", ".dot", "_u", "B1"}) qeltest::WriteFile(dir / f, std::string("x"));
    std::filesystem::create_directory(dir / "D");
    qeltest::WriteFile(dir / "D" / "in", std::string("y"));
    std::filesystem::create_symlink("c", dir / "linkfile");
    std::filesystem::create_symlink("D", dir / "linkdir");   // not entered
    std::filesystem::create_symlink(".", dir / "loop");      // no endless walk
    std::filesystem::create_symlink("gone", dir / "dangling");
    InDirectory in(dir.path());
    TTMaskList all;
    all.AddMask("*");
    // The place of "_u" shows that names are compared in lower case: '_' is 0x5F, below 'a' (0x61)
    // but above 'A' (0x41), so comparing in upper case would put it after the letters. The link to
    // a file is listed under its own name, while linkdir, loop and dangling yield nothing.
    EXPECT_EQ(Walk(all, true), Paths({".dot", "_u", "A", "a2", "b", "B1", "c", "D\\in", "linkfile"}));

    TTMaskList masks;
    masks.AddMask("*");
    TTFileWalker walker(&masks, false);
    ASSERT_EQ(walker.Next(), 0);
    EXPECT_STREQ(walker.GetPath(), ".dot");
    // The leading dot alone makes the file count as hidden.
    EXPECT_EQ(walker.GetAttributes(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(walker.GetSize(), 1u);
    EXPECT_EQ(walker.GetSizeHigh(), 0u);
    EXPECT_FALSE(IsZeroTime(walker.GetLastWriteTime()));
}

TEST(TTFileWalker, FileTimesAreLocal) {
    ScratchDir dir;
    qeltest::WriteFile(dir / "f", std::string("x"));
    InDirectory in(dir.path());
    TTMaskList masks;
    masks.AddMask("*");
    TTFileWalker walker(&masks, false);
    ASSERT_EQ(walker.Next(), 0);
    WIN32_FIND_DATAA d;
    FINDHANDLE h = FindFirstFileA("f", &d);
    ASSERT_NE(h, nullptr);
    FindClose(h);
    // The direct search gives the unconverted times of the same file. Converting them here holds
    // the walker to having applied ToLocalTime exactly once.
    EXPECT_EQ(FileTimeToU64(walker.GetLastWriteTime()), FileTimeToU64(ToLocalTime(d.ftLastWriteTime)));
    EXPECT_EQ(FileTimeToU64(walker.GetCreationTime()), FileTimeToU64(ToLocalTime(d.ftCreationTime)));
}

TEST(TTFileWalker, EmptyDirectoryAndEarlyDestruction) {
    ScratchDir dir;
    InDirectory in(dir.path());
    TTMaskList masks;
    masks.AddMask("*");
    EXPECT_EQ(Walk(masks, true), Paths());

    MakeTree(dir);
    TTFileWalker walker(&masks, true);
    ASSERT_EQ(walker.Next(), 0);
    ASSERT_EQ(walker.Next(), 0);
    // a.txt and b.dat come first, so the third call has to go down into s.
    ASSERT_EQ(walker.Next(), 0);
    EXPECT_STREQ(walker.GetPath(), "s\\c.txt");
    // Destroyed in the middle of a subdirectory: every search is closed
    // (the sanitizer build reports a leak otherwise).
}

TEST(TTFileWalker, PathsTooLongRaiseInsteadOfBeingCut) {
    ScratchDir dir;
    std::filesystem::path deep = dir.path();
    // Four names of 100 characters, three separators and "\f" make a relative path of 405
    // characters, although each single name is within the usual limit of 255 bytes.
    for (int i = 0; i < 4; i++) deep /= std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    qeltest::WriteFile(deep / "f", std::string("x"));
    InDirectory in(dir.path());
    TTMaskList masks;
    masks.AddMask("*");
    TTFileWalker walker(&masks, true);
    try {
        while (walker.Next() == 0) {
        }
        // Reached only when the walk ends normally, as it would if the long path were cut or
        // skipped.
        FAIL() << "no exception";
    } catch (const TTFileException& e) {
        EXPECT_EQ(e.cause, 3);
    }
}
