// Standard archives through the binary: create, list, test and extract,
// with the exact console lines, the output directory, the overwrite
// questions answered on standard input, and files that are not archives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
using namespace qelstd;
namespace fs = std::filesystem;

namespace {

// 2001-02-03 04:05:06 UTC; the tests run with TZ=UTC, so local time is the same.
constexpr time_t kFixedTime = 981173106;

// Access time goes first and modification time second in the array, and both get the same value.
// Nothing here can set the creation time, so the verbose listing test leaves that column
// unchecked.
void SetTimes(const fs::path& p) {
    struct timespec times[2] = {{kFixedTime, 0}, {kFixedTime, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// The times are set last because writing the data would move the modification time to now. Parent
// directories are made first, so a nested path can be given directly.
void WriteFixed(const fs::path& p, const Bytes& data) {
    fs::create_directories(p.parent_path());
    WriteFile(p, data);
    SetTimes(p);
}

// text padded as status lines are: two blanks, then up to column 53.
std::string At53(const std::string& text) { return text + std::string(53 - text.size(), ' '); }

// The scratch directory is a member, so a test starts without files from another test; the tests
// can therefore reuse names such as arc and out.
class StandardArchive : public ::testing::Test {
protected:
    // The zone is set in the environment before the program is run, because the listings print
    // local time. Without it the expected 04:05 would depend on the machine.
    void SetUp() override { setenv("TZ", "UTC", 1); }
    ScratchDir dir;
};

}  // namespace

TEST_F(StandardArchive, EmptyFileMakesTheSixtyFiveByteArchive) {
    // A one-letter name and no data give the smallest item with a name, so the whole file can be
    // checked byte by byte.
    WriteFile(dir / "A", Bytes{});
    RunResult r = RunQel({"a", "arc", "A"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Bytes a = ReadFile(dir / "arc.qel");
    // 8 bytes of archive header, 56 of fixed item header, 1 of name and 0 of data make 65.
    ASSERT_EQ(a.size(), 65u);
    // Everything but the header CRC and the three times is fixed.
    const Bytes head = {0x51, 0x45, 0x4C, 0xC6, 0xD2, 0xC1, 0x00, 0x00};
    // Six signature bytes and two zero bytes. A file with a 2 in the seventh byte is refused in a
    // later test, so these zeros matter as much as the signature.
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 8), head);
    // The item starts at 8 and its CRC fills bytes 8 to 11, so the comparison begins at 12. In
    // order: flags 0, header size 0x39 (56 + 1 for the name), method 0, parameter 0, version 3,
    // attributes 0x20. Numbers are stored low byte first.
    const Bytes fields = {0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x20, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(a.begin() + 12, a.begin() + 25), fields);
    // Bytes 25 to 48 hold the three 8-byte times and are passed over. From 49 on come the data
    // CRC, 0 for an empty file, a byte that is 2, both sizes, the name length 1 and the letter A.
    const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x41};
    EXPECT_EQ(Bytes(a.begin() + 49, a.end()), tail);
    // An empty file has no ratio to compute, and 100% is what must be printed for it.
    EXPECT_TRUE(HasLine(r.out, At53("Adding A") + "         0          0 100%")) << r.out;
}

TEST_F(StandardArchive, CreateListAndTestPrintTheDocumentedColumns) {
    // The four files cover a plain name, a size of 0, and names of exactly 12 and 13 characters,
    // the two sides of the limit of the name column in the listing.
    WriteFixed(dir / "a.txt", TextBytes(3000));
    WriteFixed(dir / "empty", Bytes{});
    WriteFixed(dir / "twelve_chars", RunBytes(100));
    WriteFixed(dir / "thirteen_char", RunBytes(7));

    // Method 0 makes the packed size equal the original, so the expected columns do not depend on
    // how well anything compresses. With no names given, the whole directory is added, and the
    // archive name gets its .qel ending.
    RunResult r = RunQel({"a", "-m0", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The files appear sorted by name, not in the order they were written: thirteen_char comes
    // before twelve_chars although it was made later. The total is 3000 + 0 + 7 + 100 = 3107.
    std::vector<std::string> expectedAdd = {
        "Creating archive : arc.qel",
        At53("Adding a.txt") + "      3000       3000 100%",
        At53("Adding empty") + "         0          0 100%",
        At53("Adding thirteen_char") + "         7          7 100%",
        At53("Adding twelve_chars") + "       100        100 100%",
        std::string(79, '-'),
        At53("  4 file(s)") + "      3107       3107 100%",
    };
    std::vector<std::string> lines = Lines(r.out);
    // Must stop the test when it fails, since the subtraction below would otherwise step before
    // the start of the vector. Comparing just the tail leaves whatever is printed above it free.
    ASSERT_GE(lines.size(), expectedAdd.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expectedAdd.size()), lines.end()), expectedAdd)
        << r.out;

    r = RunQel({"l", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The blank before the method digit is where a garbled item shows an asterisk, so two blanks
    // and a 0 mean a plain stored item.
    const std::string when = " 2001-02-03 04:05 ....A  0";
    // A name of 12 characters still fits its column; the one of 13 takes a line of its own, and
    // its numbers follow on the next line under a blank name column.
    std::vector<std::string> expectedList = {
        "Filename       Original Compressed Ratio Modified         Attr  GM",
        "------------ ---------- ---------- ----- ---------------- ----- --",
        "a.txt              3000       3000  100%" + when,
        "empty                 0          0  100%" + when,
        "thirteen_char",
        "                      7          7  100%" + when,
        "twelve_chars        100        100  100%" + when,
        "------------ ---------- ---------- -----",
        "     4 files       3107       3107  100%",
    };
    lines = Lines(r.out);
    ASSERT_GE(lines.size(), expectedList.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expectedList.size()), lines.end()),
              expectedList)
        << r.out;
    // Listing does not announce the archive as testing does further down.
    EXPECT_EQ(r.out.find("Processing"), std::string::npos);

    // The mask is in capitals and the stored name in small letters, so this also shows that names
    // match without regard to case.
    r = RunQel({"v", "arc", "A.TXT"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    lines = Lines(r.out);
    ASSERT_GE(lines.size(), 9u);
    // The last nine lines are four of heading, three for the single item, a rule and the total.
    // The name has its own line here even when it is short.
    std::vector<std::string> verbose(lines.end() - 9, lines.end());
    EXPECT_EQ(verbose[0], "Filename");
    EXPECT_EQ(verbose[1], "               Original Compressed Ratio Modified         Attr  GM");
    EXPECT_EQ(verbose[2], "                Host OS       Dict   Ver Created          Accessed");
    EXPECT_EQ(verbose[3], "------------ ---------- ---------- ----- ---------------- ----------------");
    EXPECT_EQ(verbose[4], "a.txt");
    EXPECT_EQ(verbose[5], "                   3000       3000  100%" + when);
    // The creation time depends on the file system; host, parameter, version
    // and access time do not.
    EXPECT_EQ(verbose[6].substr(0, 40), "                  Win32          0  0.03");
    // The last 17 characters are a blank and the 16 of the access time, which SetTimes fixed
    // together with the modification time.
    EXPECT_EQ(verbose[6].substr(verbose[6].size() - 17), " 2001-02-03 04:05");
    EXPECT_EQ(verbose[8], "     1 files       3000       3000  100%");

    // A listing that matches nothing still succeeds with 0, while adding nothing, in the next
    // test, ends with 3.
    r = RunQel({"l", "arc", "*.NONE"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Lines(r.out).back(), "No files");

    r = RunQel({"t", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(r.out, "Processing archive: arc.qel")) << r.out;
    // Ok takes the place of the percentage on the line of a tested file; the total line keeps its
    // percentage.
    EXPECT_TRUE(HasLine(r.out, At53("Testing a.txt") + "      3000       3000   Ok")) << r.out;
    EXPECT_TRUE(HasLine(r.out, At53("Testing empty") + "         0          0   Ok")) << r.out;
    EXPECT_TRUE(HasLine(r.out, At53("  4 file(s)") + "      3107       3107 100%")) << r.out;
}

TEST_F(StandardArchive, AddWithNothingToAddMakesNoArchive) {
    RunResult r = RunQel({"a", "arc", "*.NONE"}, dir.path());
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_TRUE(HasLine(r.out, At53("  0 file(s)") + "         0          0 100%")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "arc.qel"));
    // No unfinished output may be left under this name either.
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
}

TEST_F(StandardArchive, ExtractWithAndWithoutPathsIntoAnOutputDirectory) {
    // The sizes add up to 25300, which the last check of this test looks for. Different generators
    // and seeds keep the three contents apart, so a mix-up of files would show.
    const Bytes top = TextBytes(5000, 1), deep = BinaryBytes(20000, 2), other = RandomBytes(300, 3);
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "top.txt", top);
    WriteFixed(dir / "src" / "sub" / "deeper" / "deep.bin", deep);
    WriteFile(dir / "src" / "sub" / "other.dat", other);
    // The program runs inside src, so the stored names begin at top.txt and sub. The archive goes
    // one level up, outside the tree being collected.
    RunResult r = RunQel({"a", "-r", "../arc"}, dir / "src");
    ASSERT_EQ(r.exitCode, 0) << r.out;

    fs::create_directories(dir / "out");
    r = RunQel({"x", "-oout", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Directories inside the output directory are announced one by one from the outside in,
    // because deeper cannot be made before sub.
    EXPECT_TRUE(HasLine(r.out, "Creating out/sub")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "Creating out/sub/deeper")) << r.out;
    EXPECT_EQ(ReadFile(dir / "out" / "top.txt"), top);
    EXPECT_EQ(ReadFile(dir / "out" / "sub" / "deeper" / "deep.bin"), deep);
    EXPECT_EQ(ReadFile(dir / "out" / "sub" / "other.dat"), other);
    // Stored times come back.
    struct stat st;
    ASSERT_EQ(stat((dir / "out" / "sub" / "deeper" / "deep.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kFixedTime);

    // A trailing backslash is not doubled; existing directories are quiet.
    fs::create_directories(dir / "out2");
    // The doubled backslash is one character in the argument. The mask names no directory and
    // still finds the item two levels down, in another case.
    r = RunQel({"x", "-y", "-oout2\\", "arc", "DEEP.BIN"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(r.out, "Creating out2/sub")) << r.out;
    // The blank at the end of the text makes sure that the file name stops there.
    EXPECT_NE(r.out.find("Extracting out2/sub/deeper/deep.bin "), std::string::npos) << r.out;

    // e drops the stored directories.
    fs::create_directories(dir / "flat");
    r = RunQel({"e", "-oflat", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Flat extraction needs no directories below the output directory, so none may be announced.
    EXPECT_EQ(r.out.find("Creating"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "flat" / "deep.bin"), deep);
    EXPECT_EQ(ReadFile(dir / "flat" / "other.dat"), other);
    EXPECT_FALSE(fs::exists(dir / "flat" / "sub"));

    // Without -o the current directory receives the files.
    fs::create_directories(dir / "here");
    // The archive is copied in because the program now runs in this directory and is given just
    // the name arc.
    fs::copy_file(dir / "arc.qel", dir / "here" / "arc.qel");
    r = RunQel({"x", "arc"}, dir / "here");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadFile(dir / "here" / "sub" / "deeper" / "deep.bin"), deep);
    // 64 characters are the 53 of padding, the ten-wide original size and one blank. The packed
    // size after it depends on compression and is cut off.
    EXPECT_EQ(Lines(r.out).back().substr(0, 64), At53("  3 file(s)") + "     25300 ") << r.out;
}

TEST_F(StandardArchive, ExistingFilesAreReplacedRenamedOrKeptAsAnswered) {
    // The stored and the existing content differ in length and bytes, so reading b.txt back tells
    // which of them is there.
    const Bytes stored = TextBytes(4000, 5);
    const Bytes old = {'o', 'l', 'd'};
    WriteFile(dir / "b.txt", stored);
    ASSERT_EQ(RunQel({"a", "arc", "b.txt"}, dir.path()).exitCode, 0);
    const std::string prompt = "b.txt is same or newer. Owerwrite  (y/n)?";

    // The first answer is for overwriting. After a refusal a second question offers a new name,
    // and if that is accepted, a line with the name follows: n, y, new.txt leaves b.txt alone and
    // extracts to new.txt. In the third case yes counts as a refusal, so the n after it answers
    // the second question.
    struct Case {
        const char* answers;
        bool replaced;
        const char* newName;  // extracted under this name instead, or null
    } cases[] = {
        {"n\nn\n", false, nullptr},
        {"N no\n", false, nullptr},
        {"yes\nn\n", false, nullptr},  // only Y itself is yes
        {"y\n", true, nullptr},
        {"a\n", true, nullptr},
        {"n\ny\nnew.txt\n", false, "new.txt"},
        {"", false, nullptr},  // input closed: no
    };
    for (const Case& c : cases) {
        // Both files are put back before a run: an earlier case may have replaced b.txt, and an
        // existing new.txt would bring up the overwrite question again.
        WriteFile(dir / "b.txt", old);
        fs::remove(dir / "new.txt");
        RunResult r = RunQel({"e", "arc"}, dir.path(), c.answers);
        // Declining is not an error, so the exit code is 0 even when no file was extracted.
        ASSERT_EQ(r.exitCode, 0) << c.answers << r.out;
        EXPECT_NE(r.out.find(prompt), std::string::npos) << c.answers << r.out;
        EXPECT_EQ(ReadFile(dir / "b.txt"), c.replaced ? stored : old) << c.answers;
        bool extracted = c.replaced || c.newName;
        EXPECT_EQ(r.out.find("Extracting") != std::string::npos, extracted) << c.answers << r.out;
        // The 13 characters end within the padding, so the count is checked without the sizes.
        EXPECT_EQ(Lines(r.out).back().substr(0, 13), extracted ? "  1 file(s)  " : "  0 file(s)  ") << r.out;
        if (c.newName) {
            EXPECT_EQ(ReadFile(dir / c.newName), stored);
            EXPECT_NE(r.out.find("Enter new filename: "), std::string::npos);
            EXPECT_NE(r.out.find("Extracting b.txt to new.txt  "), std::string::npos) << r.out;
        }
    }

    // -y replaces even a read-only file, without asking.
    WriteFile(dir / "b.txt", old);
    // Only reading is left to the owner, so simply opening the file for writing would fail for an
    // ordinary user. Extraction has to get past that.
    fs::permissions(dir / "b.txt", fs::perms::owner_read);
    RunResult r = RunQel({"e", "-y", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("(y/n)"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "b.txt"), stored);
}

TEST_F(StandardArchive, FileThatIsNotAnArchiveExitsWith7BeforeAnything) {
    WriteFile(dir / "junk.qel", std::string("just some text, not an archive"));
    // The six signature bytes are right, but the byte after them is 2 where a standard archive has
    // 0. The signature alone must not be enough.
    WriteFile(dir / "flag2.qel", Bytes{'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 2, 0});
    for (const char* name : {"junk.qel", "flag2.qel"}) {
        for (const char* command : {"x", "e", "t", "l", "v", "d"}) {
            RunResult r = RunQel({command, name}, dir.path());
            EXPECT_EQ(r.exitCode, 7) << command << " " << name << r.out;
            EXPECT_NE(r.out.find(std::string(name) + "\n is not .QEL archive "), std::string::npos) << r.out;
            // Neither opening message may appear, which shows that the file was refused before any
            // work on it began.
            EXPECT_EQ(r.out.find("Processing"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Updating"), std::string::npos) << r.out;
        }
        // Updating refuses it as well, and leaves it as it was.
        WriteFile(dir / "x.txt", std::string("x"));
        Bytes before = ReadFile(dir / name);
        RunResult r = RunQel({"a", name, "X.TXT"}, dir.path());
        EXPECT_EQ(r.exitCode, 7) << r.out;
        EXPECT_EQ(ReadFile(dir / name), before);
    }
}

TEST_F(StandardArchive, NewNameThatExistsIsAskedAboutAgain) {
    fs::create_directories(dir / "src" / "d");
    WriteFile(dir / "src" / "d" / "f.txt", TextBytes(900, 8));
    ASSERT_EQ(RunQel({"a", "-r", "../arc"}, dir / "src").exitCode, 0);

    fs::create_directories(dir / "out" / "d");
    WriteFile(dir / "out" / "d" / "f.txt", std::string("first"));
    WriteFile(dir / "out" / "taken.txt", std::string("second"));
    // The new name exists as well: asked again, then kept under a third name.
    // Typed names are whole lines, below the output directory.
    RunResult r = RunQel({"x", "-oout", "arc"}, dir.path(), "n\ny\ntaken.txt\nn\ny\nfree name.txt\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The leading newline checks that the repeated question starts on a line of its own.
    EXPECT_NE(r.out.find("\nout/taken.txt is same or newer. Owerwrite  (y/n)?"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Extracting out/d/f.txt to out/free name.txt  "), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "out" / "free name.txt"), TextBytes(900, 8));
    EXPECT_EQ(ReadFile(dir / "out" / "taken.txt"), Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(ReadFile(dir / "out" / "d" / "f.txt"), Bytes({'f', 'i', 'r', 's', 't'}));

    // A fresh tree is made without questions; a second run asks and,
    // declined, leaves the files as they are.
    fs::create_directories(dir / "out2");
    r = RunQel({"x", "-oout2", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(r.out, "Creating out2/d")) << r.out;
    EXPECT_EQ(r.out.find("(y/n)?"), std::string::npos) << r.out;
    // Content that is not in the archive, so that a declined extraction can be told from one that
    // wrote the same bytes again.
    WriteFile(dir / "out2" / "d" / "f.txt", std::string("mine"));
    // Both refusals stand on one line with no newline after them.
    r = RunQel({"x", "-oout2", "arc"}, dir.path(), "n n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("Creating"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("out2/d/f.txt is same or newer. Owerwrite  (y/n)?"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "out2" / "d" / "f.txt"), Bytes({'m', 'i', 'n', 'e'}));
}
