// The driver's protocol around the operations, through the real binary: the
// temporary file beside the archive, the results that discard it, the
// refusals on solid archives and on files that are not archives, and names
// printed as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace qeltest;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A directory with two small text files and an archive of them.
class DriverFixture : public testing::Test {
protected:
    // Only the two text files are made here; a test that needs an archive calls MakeArchive
    // itself.
    void SetUp() override {
        WriteFile(dir / "one.txt", TextBytes(3000, 1));
        WriteFile(dir / "two.txt", TextBytes(2000, 2));
    }
    // Uses RunQel's default stream setting, under which error texts appear in r.out. Tests that
    // look at r.err call RunQel directly with Streams::Separate.
    RunResult Qel(const std::vector<std::string>& args) { return RunQel(args, dir.path()); }
    // Builds the command as "a", the extra switches, then the archive name. No file names follow,
    // so the files of the directory are packed. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    void MakeArchive(const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"a"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(name);
        const RunResult r = Qel(args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    ScratchDir dir;
};

TEST_F(DriverFixture, FileThatIsNotAnArchiveExitsWith7BeforeAnyLine) {
    // The explicit length is needed because the text holds a zero byte, where a plain C string
    // would end. The 24 bytes are 3 letters, 5 escaped bytes, 15 characters of text and the
    // literal's closing zero.
    WriteFile(dir / "100%s.qel", std::string("QEL\xC6\xD2\xC1\x02\x00 not an archive", 24));
    for (const char* command : {"x", "e", "t", "l", "v", "d", "a"}) {
        SCOPED_TRACE(command);
        // The name is given without an extension and .qel is added to it. Its "%s" must come out
        // as typed, which fails if the message is ever used as a format string.
        const RunResult r = Qel({command, "100%s"});
        EXPECT_EQ(r.exitCode, 7);
        EXPECT_TRUE(r.out.ends_with("\nError:\n100%s.qel\n is not .QEL archive \n")) << r.out;
        EXPECT_FALSE(Contains(r.out, "Processing"));
        EXPECT_FALSE(Contains(r.out, "Updating"));
    }
    // The temporary file takes the archive's name with .$$$ in place of .qel.
    EXPECT_FALSE(fs::exists(dir / "100%s.$$$"));
}

TEST_F(DriverFixture, DeletingEveryItemRemovesArchiveAndTemporaryFile) {
    MakeArchive("arc");
    // With no names after the archive, the command covers every item, so nothing is left to write
    // back.
    const RunResult r = Qel({"d", "arc"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Updating archive: arc.qel\n"));
    EXPECT_TRUE(r.out.ends_with("\nDeleting empty archive arc.qel\n")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "arc.qel"));
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
}

TEST_F(DriverFixture, DeletingNothingLeavesTheArchiveAndEndsWithTheSkipCode) {
    MakeArchive("arc");
    const Bytes before = ReadFile(dir / "arc.qel");
    // A leftover temporary file of an interrupted run changes nothing.
    WriteFile(dir / "arc.$$$", RandomBytes(5000));
    // The streams are kept apart so that the warning can be compared exactly, without the progress
    // text of standard output.
    const RunResult r = RunQel({"d", "arc", "none*.dat"}, dir.path(), "", Streams::Separate);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_EQ(r.err, "Warning: none*.dat: no member matches\n");
    EXPECT_EQ(ReadFile(dir / "arc.qel"), before);
    // The run got far enough to replace the leftover with its own temporary file, and then
    // discarded that as well.
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
}

TEST_F(DriverFixture, AddingNoFileCreatesNoArchive) {
    WriteFile(dir / "arc.$$$", "leftover");
    const RunResult r = RunQel({"a", "arc", "*.none"}, dir.path(), "", Streams::Separate);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_EQ(r.err, "Warning: *.none: no such file\n");
    EXPECT_FALSE(fs::exists(dir / "arc.qel"));
    // The leftover is gone although no archive came out of the run.
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
}

TEST_F(DriverFixture, UpdateWithLeftoverTemporaryFileKeepsEveryItem) {
    MakeArchive("arc", {"-m0"});
    // Far longer than the updated archive, which holds 6000 bytes of text. If the temporary file
    // were opened without being cut, old bytes would remain behind the new ones.
    WriteFile(dir / "arc.$$$", RandomBytes(70000));
    WriteFile(dir / "three.txt", TextBytes(1000, 3));
    ASSERT_EQ(Qel({"a", "arc", "three.txt"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
    const RunResult list = Qel({"l", "arc"});
    EXPECT_EQ(list.exitCode, 0);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) EXPECT_TRUE(Contains(list.out, name));
    EXPECT_EQ(Qel({"t", "arc"}).exitCode, 0);
}

TEST_F(DriverFixture, SolidArchiveRefusesAddAndDeleteAndStaysUntouched) {
    MakeArchive("solid", {"-s"});
    const Bytes before = ReadFile(dir / "solid.qel");
    // one.txt is already an item, so replacing counts as adding and is refused too.
    const RunResult add = Qel({"a", "solid", "one.txt"});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_TRUE(add.out.ends_with("\nError:\nAdding to solid archive is not supported\n")) << add.out;
    const RunResult del = Qel({"d", "solid"});
    EXPECT_EQ(del.exitCode, 1);
    EXPECT_TRUE(del.out.ends_with("\nError:\nDeleting in solid archive is not supported\n")) << del.out;
    EXPECT_EQ(ReadFile(dir / "solid.qel"), before);
    EXPECT_FALSE(fs::exists(dir / "solid.$$$"));
}

TEST_F(DriverFixture, RefusedWritingCommandLeavesLeftoverTemporaryFile) {
    // The leftover goes only when a new temporary file is about to be made.
    MakeArchive("solid", {"-s"});
    WriteFile(dir / "bad.qel", std::string("not an archive at all"));
    // Solid archives are refused with 1 and files that are not archives with 7. Both refusals must
    // come before the temporary file is touched.
    const struct { const char* command; const char* archive; int exitCode; } cases[] = {
        {"a", "solid", 1}, {"d", "solid", 1}, {"a", "bad", 7}, {"d", "bad", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.archive);
        const fs::path leftover = dir / (std::string(c.archive) + ".$$$");
        const Bytes old = RandomBytes(300);
        WriteFile(leftover, old);
        EXPECT_EQ(Qel({c.command, c.archive, "one.txt"}).exitCode, c.exitCode);
        // Comparing the contents, not just the existence, shows that the file was neither deleted
        // and made anew nor written to.
        EXPECT_EQ(ReadFile(leftover), old);
    }
}

TEST_F(DriverFixture, SolidSwitchOnAnExistingStandardArchiveUpdatesIt) {
    MakeArchive("arc", {"-m0"});
    WriteFile(dir / "three.txt", TextBytes(1000, 3));
    // The switch does not convert an existing archive, and since that archive is not solid, adding
    // to it is allowed.
    ASSERT_EQ(Qel({"a", "-s", "arc", "three.txt"}).exitCode, 0);
    const Bytes archive = ReadFile(dir / "arc.qel");
    // Has to stop the test before archive[6] is read, as a shorter file would put that index past
    // the end.
    ASSERT_GE(archive.size(), 8u);
    EXPECT_EQ(archive[6], 0);  // still a standard archive
    EXPECT_TRUE(Contains(Qel({"l", "arc"}).out, "three.txt"));
}

// An archive whose own extension is the temporary one: updating it must not
// delete the archive it reads.
TEST_F(DriverFixture, ArchiveNamedLikeTheTemporaryFileSurvivesAnUpdate) {
    // Replacing the extension with .$$$ would give the archive's own name here, so the update
    // needs another name for its temporary file.
    MakeArchive("keep.$$$", {"-m0"});
    WriteFile(dir / "three.txt", TextBytes(1000, 3));
    const RunResult r = Qel({"a", "keep.$$$", "three.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const RunResult list = Qel({"l", "keep.$$$"});
    EXPECT_EQ(list.exitCode, 0) << list.out;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) EXPECT_TRUE(Contains(list.out, name));
    // The archive lies in the directory that the first command packs, so it could have become an
    // item of itself.
    EXPECT_FALSE(Contains(list.out, "keep.$$$ "));
    EXPECT_FALSE(fs::exists(dir / "keep.$$$.$$$"));
}

// The walk yields "sub\arc.qel"; the archive written as sub/arc or ./sub/arc
// must still be kept out of itself.
TEST_F(DriverFixture, ArchiveInsideTheWalkedTreeIsNotAddedToItself) {
    fs::create_directory(dir / "sub");
    WriteFile(dir / "sub" / "inner.txt", TextBytes(500, 4));
    for (const char* name : {"sub/arc", "./sub/arc"}) {
        SCOPED_TRACE(name);
        const RunResult create = Qel({"a", "-r", name});
        ASSERT_EQ(create.exitCode, 0) << create.out;
        // The first run starts without an archive; this one meets sub/arc.qel on disk during the
        // walk, and must leave it out while replacing it.
        const RunResult update = Qel({"a", "-r", name});  // the archive now exists
        ASSERT_EQ(update.exitCode, 0) << update.out;
        const RunResult list = Qel({"l", name});
        EXPECT_EQ(list.exitCode, 0);
        EXPECT_TRUE(Contains(list.out, "inner.txt"));
        EXPECT_FALSE(Contains(list.out, "arc.qel"));
        EXPECT_FALSE(Contains(list.out, "arc.$$$"));
        // Removed so that the second spelling also begins without an archive.
        fs::remove(dir / "sub" / "arc.qel");
    }
}

TEST_F(DriverFixture, DamagedDataEndsWithCrcErrorExit4) {
    MakeArchive("arc", {"-m0"});
    Bytes archive = ReadFile(dir / "arc.qel");
    // XOR with a value other than zero changes the byte whatever it held, so the damage is
    // certain.
    archive[archive.size() - 10] ^= 0x55;  // inside the last item's stored data
    WriteFile(dir / "arc.qel", archive);
    const RunResult r = Qel({"t", "arc"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.out.ends_with("\nError:\nCRC error: arc.qel (the data does not match its checksum: damaged, or a wrong password)\n")) << r.out;
}

TEST_F(DriverFixture, PasswordKeepsItsCaseAndIsNeededToExtract) {
    MakeArchive("arc", {"-gSe-cr/T"});
    const RunResult right = Qel({"t", "-gSe-cr/T", "arc"});
    EXPECT_EQ(right.exitCode, 0) << right.out;
    // Differs from the right password in letter case only. There is no separate code for a wrong
    // password: the data fails its checksum and the run ends with 4, as for a damaged archive.
    const RunResult wrong = Qel({"t", "-gse-cr/t", "arc"});
    EXPECT_EQ(wrong.exitCode, 4) << wrong.out;
}

}  // namespace
