// Solid archives through the real binary: creation with every method,
// garbling, empty members, masks, damage, overwrite questions, and the
// commands a solid archive refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/SolidFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
namespace fs = std::filesystem;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The tests pass texts such as "      Ok ", so the result is the number of status
// lines that carry them.
size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Positions of the status lines of the given names, in output order.
std::vector<std::string> AddedNames(const std::string& out) {
    // Repeated names stay in the list in the order they were printed, which lets a caller see how
    // many times the files were read over.
    std::vector<std::string> names;
    for (size_t at = out.find("Adding "); at != std::string::npos; at = out.find("Adding ", at + 1)) {
        // The name runs from after the seven characters of "Adding " to the next space, so a name
        // that itself holds a space would be cut short. Keep the file names in these tests free of
        // spaces.
        size_t end = out.find(' ', at + 7);
        names.push_back(out.substr(at + 7, end - at - 7));
    }
    return names;
}

// Two blanks come first, then more until the length modulo 80 equals the column. "Adding README"
// has 13 characters, becomes 15 and is filled to 53. A text of 52 characters is already at 54
// after the two blanks, so it runs on to 133, column 53 of the next 80-column row. The column must
// be below 80, or the loop never ends.
std::string Padded(const std::string& text, size_t column) {
    std::string s = text + "  ";
    while (s.size() % 80 != column) s += ' ';
    return s;
}

// The format must hold exactly one conversion for an unsigned long. Callers pass uint32_t values
// and literals, which the parameter widens to match %lu. Output beyond 31 characters would be cut
// off.
std::string Num(const char* format, unsigned long n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

// A failed ASSERT returns from this helper only, not from the test that called it. It keeps
// ReadFile from running on a file that is missing, and the caller goes on with its next file.
void ExpectSameFile(const fs::path& a, const fs::path& b) {
    ASSERT_TRUE(fs::exists(b)) << b;
    EXPECT_EQ(ReadFile(a), ReadFile(b)) << b;
}

}  // namespace

TEST(SolidE2E, RoundTripsWithEveryMethodOfTheChain) {
    ScratchDir dir;
    WriteFile(dir / "t.txt", TextBytes(12000, 3));
    WriteFile(dir / "b.bin", BinaryBytes(6000, 4));
    WriteFile(dir / "e.dat", "");
    fs::create_directory(dir / "sub");
    WriteFile(dir / "sub" / "s.txt", TextBytes(3000, 5));
    const std::vector<std::string> files = {"t.txt", "b.bin", "e.dat", "sub/s.txt"};
    for (int method : {0, 1, 2, 3, 4, 5, 6, 9}) {
        SCOPED_TRACE(method);
        // Both removals are needed on each pass: adding to an existing solid archive is refused,
        // and files left in out would raise overwrite questions and suppress the "Creating
        // out/sub" line checked below.
        fs::remove(dir / "arc.qel");
        fs::remove_all(dir / "out");
        RunResult add = RunQel({"a", "-s", "-r", "-m" + std::to_string(method), "arc"}, dir.path());
        ASSERT_EQ(add.exitCode, 0) << add.out;
        Bytes a = ReadFile(dir / "arc.qel");
        EXPECT_EQ(Get16(a, 6), 1);  // solid
        // Every chain but -m0 ends in 2, 1, 0; text of this size always shrinks.
        uint8_t stored = a[kSolidMethod];
        // Methods 0 to 2 must be kept as asked for. A higher method may give way to a later one in
        // its chain, so only the fall to 0 counts as a failure there.
        if (method <= 2) {
            EXPECT_EQ(stored, method);
        } else {
            EXPECT_NE(stored, 0) << "fell back to store";
        }
        // The expected parameter follows the method byte found in the archive, not the one on the
        // command line. A run with -m6 that ended at method 2 must show 1024, while one that
        // stayed at 6 must show 0.
        EXPECT_EQ(Get16(a, kSolidParam),
                  stored == 5 ? 10 : (stored == 2 || stored == 3 || stored == 4 || stored == 9) ? 1024 : 0);

        RunResult test = RunQel({"t", "arc"}, dir.path());
        EXPECT_EQ(test.exitCode, 0) << test.out;
        // The empty e.dat gets its own Ok line, which makes four for the four files.
        EXPECT_EQ(CountOf(test.out, "      Ok "), 4u) << test.out;
        fs::create_directories(dir / "out");
        RunResult x = RunQel({"x", "-oout", "arc"}, dir.path());
        ASSERT_EQ(x.exitCode, 0) << x.out;
        EXPECT_NE(x.out.find("Creating out/sub\n"), std::string::npos) << x.out;
        for (const std::string& f : files) ExpectSameFile(dir / f, dir / "out" / f);
    }
}

TEST(SolidE2E, PasswordGarblesOneSequenceAcrossFilesAndFallbacks) {
    ScratchDir dir;
    // Random data defeats methods 2 and 1: the stream is stored after two
    // fallbacks, so its bytes are the files' bytes XOR the password.
    const Bytes first = RandomBytes(5, 7), second = RandomBytes(20000, 8);
    WriteFile(dir / "a.1", first);
    WriteFile(dir / "b.2", second);
    // The password has six characters and a.1 has five bytes, so the first byte of b.2 is XORed
    // with 'r', the sixth character. If the sequence began again for each file, it would be 'S'
    // and the comparison below would fail.
    const std::string password = "Se-c/r";
    RunResult add = RunQel({"a", "-s", "-g" + password, "arc"}, dir.path());
    ASSERT_EQ(add.exitCode, 0) << add.out;
    // Each attempt reads all files again and prints their lines again.
    EXPECT_EQ(AddedNames(add.out), (std::vector<std::string>{"a.1", "b.2", "a.1", "b.2", "a.1", "b.2"}));

    Bytes a = ReadFile(dir / "arc.qel");
    EXPECT_EQ(a[kSolidMethod], 0);
    EXPECT_EQ(Get16(a, kSolidFlags), 1);
    Bytes plain = first;
    plain.insert(plain.end(), second.begin(), second.end());
    // This has to stop the test on failure, because the loop below uses plain.size() to index into
    // the archive's stream.
    ASSERT_EQ(Get32(a, kSolidPackedSize), plain.size());
    // Differences are counted and checked once, so a wrong sequence gives one failure and not up
    // to 20005 of them.
    size_t mismatches = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        if (a[kSolidStream + i] != (plain[i] ^ static_cast<uint8_t>(password[i % password.size()]))) ++mismatches;
    EXPECT_EQ(mismatches, 0u);

    // Neither l nor t gets the password here. The listing still prints its line, since names and
    // records are readable without it. Testing fails with exit code 4, because the stored bytes
    // come out still garbled and do not match the recorded CRC.
    RunResult l = RunQel({"l", "arc"}, dir.path());
    EXPECT_NE(l.out.find("....A *0"), std::string::npos) << l.out;
    RunResult wrong = RunQel({"t", "arc"}, dir.path());
    EXPECT_EQ(wrong.exitCode, 4);
    EXPECT_NE(wrong.out.find("CRC error"), std::string::npos);
    fs::create_directories(dir / "out");
    RunResult x = RunQel({"x", "-g" + password, "-oout", "arc"}, dir.path());
    ASSERT_EQ(x.exitCode, 0) << x.out;
    ExpectSameFile(dir / "a.1", dir / "out" / "a.1");
    ExpectSameFile(dir / "b.2", dir / "out" / "b.2");

    // A compressing method garbles from the password's first byte too.
    fs::remove(dir / "arc.qel");
    WriteFile(dir / "b.2", TextBytes(20000, 9));
    // The old archive had to be removed before this run, as a solid archive takes no additions.
    // With b.2 now compressible text, the first method tried is kept and no fallback takes place.
    ASSERT_EQ(RunQel({"a", "-s", "-gpw", "arc"}, dir.path()).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "arc.qel")[kSolidMethod], 2);
    RunResult t = RunQel({"t", "-gpw", "arc"}, dir.path());
    EXPECT_EQ(t.exitCode, 0) << t.out;
}

TEST(SolidE2E, ArchiveOfEmptyFilesOnly) {
    ScratchDir dir;
    WriteFile(dir / "x.a", "");
    WriteFile(dir / "y.b", "");
    RunResult add = RunQel({"a", "-s", "arc"}, dir.path());
    ASSERT_EQ(add.exitCode, 0) << add.out;
    // With no byte in the stream there is nothing to read, so none of the files is opened and no
    // status line appears. Both still get a record, as the count of 2 below shows.
    EXPECT_EQ(add.out.find("Adding"), std::string::npos) << add.out;
    // The ratio for 0 packed bytes out of 0 is printed as 100%, a case that cannot come from a
    // plain division.
    EXPECT_NE(add.out.find(Padded("  2 file(s)", 53) + Num("%10lu ", 0) + Num("%10lu ", 0) + "100%\n"),
              std::string::npos)
        << add.out;
    Bytes a = ReadFile(dir / "arc.qel");
    EXPECT_EQ(Get32(a, kSolidPackedSize), 0u);
    EXPECT_EQ(a[kSolidMethod], 0);
    EXPECT_EQ(Get16(a, kSolidParam), 0);
    EXPECT_EQ(SolidRecords(a).size(), 2u);

    fs::create_directories(dir / "out");
    RunResult x = RunQel({"x", "-oout", "arc"}, dir.path());
    ASSERT_EQ(x.exitCode, 0) << x.out;
    EXPECT_EQ(CountOf(x.out, "      Ok "), 2u);
    // The && matters: fs::file_size throws for a missing file, so it may only run once exists has
    // returned true.
    EXPECT_TRUE(fs::exists(dir / "out" / "x.a") && fs::file_size(dir / "out" / "x.a") == 0);
    EXPECT_TRUE(fs::exists(dir / "out" / "y.b") && fs::file_size(dir / "out" / "y.b") == 0);

    // No matching file at all: the totals line shows 0 files and no archive is made.
    RunResult none = RunQel({"a", "-s", "none", "*.ZIP"}, dir.path());
    EXPECT_EQ(none.exitCode, 3) << none.out;
    EXPECT_NE(none.out.find(Padded("  0 file(s)", 53) + Num("%10lu ", 0) + Num("%10lu ", 0) + "100%\n"),
              std::string::npos)
        << none.out;
    // Neither the archive itself nor a file of the same name ending in .$$$ may remain after a run
    // that found nothing to add.
    EXPECT_FALSE(fs::exists(dir / "none.qel"));
    EXPECT_FALSE(fs::exists(dir / "none.$$$"));
}

TEST(SolidE2E, EmptyFilesBeforeBetweenAndAfterOthers) {
    ScratchDir dir;
    WriteFile(dir / "a.e", "");
    WriteFile(dir / "b.e", TextBytes(4000, 1));
    WriteFile(dir / "c.e", "");
    WriteFile(dir / "d.e", TextBytes(3000, 2));
    WriteFile(dir / "f.e", "");
    RunResult add = RunQel({"a", "-s", "arc"}, dir.path());
    ASSERT_EQ(add.exitCode, 0) << add.out;
    // An empty file after the stream's last byte is never opened: no line.
    EXPECT_EQ(AddedNames(add.out), (std::vector<std::string>{"a.e", "b.e", "c.e", "d.e"}));
    auto records = SolidRecords(ReadFile(dir / "arc.qel"));
    // All names share the extension .e, so the records are in plain name order: a.e is 0, b.e 1,
    // c.e 2, d.e 3 and f.e 4. The last one has a record although no status line was printed for
    // it.
    ASSERT_EQ(records.size(), 5u);
    // Empty members carry a data CRC of 0, the same value BuildSolid writes for them.
    for (size_t i : {0, 2, 4}) EXPECT_EQ(records[i].dataCrc, 0u) << i;
    for (size_t i : {1, 3}) EXPECT_NE(records[i].dataCrc, 0u) << i;
    for (const auto& r : records) EXPECT_EQ(r.hostOS, 2);

    fs::create_directories(dir / "out");
    RunResult x = RunQel({"e", "-oout", "arc"}, dir.path());
    ASSERT_EQ(x.exitCode, 0) << x.out;
    EXPECT_EQ(CountOf(x.out, "      Ok "), 5u);
    for (const char* f : {"a.e", "b.e", "c.e", "d.e", "f.e"}) ExpectSameFile(dir / f, dir / "out" / f);
}

TEST(SolidE2E, FilesAreStoredAndPrintedInExtensionThenNameOrder) {
    ScratchDir dir;
    // Each file holds its own name and an exclamation mark, so README is 7 bytes long, the size
    // expected in the status line below.
    for (const char* f : {"b.TXT", "a.txt", "c.DOC", "a.DOC", "README"}) WriteFile(dir / f, std::string(f) + "!");
    RunResult add = RunQel({"a", "-s", "arc"}, dir.path());
    ASSERT_EQ(add.exitCode, 0) << add.out;
    // Letter case counts in this order. A file without an extension comes first, then DOC, then
    // TXT before txt, since capitals sort lower. If case were ignored, a.txt would come before
    // b.TXT.
    const std::vector<std::string> order = {"README", "a.DOC", "c.DOC", "b.TXT", "a.txt"};
    EXPECT_EQ(AddedNames(add.out), order);
    // Name padded to column 53, size, the stream's percentage so far (which
    // the next output overwrites), then four blanks end the line.
    EXPECT_NE(add.out.find(Padded("Adding README", 53) + Num("%10lu ", 7) + "    \n" +
                           Padded("Adding a.DOC", 53)),
              std::string::npos)
        << add.out;
    std::vector<std::string> stored;
    for (const auto& r : SolidRecords(ReadFile(dir / "arc.qel"))) stored.push_back(r.name);
    EXPECT_EQ(stored, order);
    // -mg is not used for solid streams: the same files give the same
    // stream (the records differ only in the access times of this run).
    Bytes plain = ReadFile(dir / "arc.qel");
    fs::remove(dir / "arc.qel");
    ASSERT_EQ(RunQel({"a", "-s", "-mg", "arc"}, dir.path()).exitCode, 0);
    Bytes guessed = ReadFile(dir / "arc.qel");
    const size_t streamEnd = kSolidStream + Get32(plain, kSolidPackedSize);
    // The end of the stream was worked out from the first archive and is applied to both, so the
    // packed sizes must agree before the ranges are compared.
    ASSERT_EQ(Get32(guessed, kSolidPackedSize), Get32(plain, kSolidPackedSize));
    // Bytes 12 to 16 hold the method, parameter and version. The catalogue CRC from byte 17 on is
    // left out because it covers the records and their access times, and so is the header CRC at
    // byte 8, which in turn covers the catalogue CRC.
    EXPECT_EQ(Bytes(guessed.begin() + kSolidMethod, guessed.begin() + kSolidCatalogCrc),
              Bytes(plain.begin() + kSolidMethod, plain.begin() + kSolidCatalogCrc));
    EXPECT_EQ(Bytes(guessed.begin() + kSolidStream, guessed.begin() + static_cast<long>(streamEnd)),
              Bytes(plain.begin() + kSolidStream, plain.begin() + static_cast<long>(streamEnd)));
}

TEST(SolidE2E, MasksSelectSomeMembersAndSkipTheOthers) {
    ScratchDir dir;
    WriteFile(dir / "k.dat", BinaryBytes(3000, 1));
    WriteFile(dir / "m.txt", TextBytes(2000, 2));
    WriteFile(dir / "n.dat", BinaryBytes(1000, 3));
    ASSERT_EQ(RunQel({"a", "-s", "arc"}, dir.path()).exitCode, 0);

    fs::create_directories(dir / "out");
    // The mask is in capitals and the file is m.txt, so masks match without regard to case. DAT
    // sorts before TXT, which puts the 4000 bytes of k.dat and n.dat ahead of m.txt in the stream;
    // they have to be passed over to reach it.
    RunResult x = RunQel({"x", "-oout", "arc", "*.TXT"}, dir.path());
    ASSERT_EQ(x.exitCode, 0) << x.out;
    EXPECT_NE(x.out.find(Padded("Skipping   k.dat", 53) + Num("%10lu ", 3000)), std::string::npos) << x.out;
    EXPECT_NE(x.out.find(Padded("Skipping   n.dat", 53) + Num("%10lu ", 1000)), std::string::npos) << x.out;
    EXPECT_NE(x.out.find(Padded("Extracting out/m.txt", 53) + Num("%10lu ", 2000)), std::string::npos) << x.out;
    // Skipped members end in an Ok line as well, so there are three and not one.
    EXPECT_EQ(CountOf(x.out, "      Ok "), 3u);
    // Totals of the selected members only, without packed size and ratio.
    EXPECT_NE(x.out.find(Padded("  1 file(s)", 53) + Num("%10lu", 2000) + "\n"), std::string::npos) << x.out;
    ExpectSameFile(dir / "m.txt", dir / "out" / "m.txt");
    EXPECT_FALSE(fs::exists(dir / "out" / "k.dat"));
    EXPECT_FALSE(fs::exists(dir / "out" / "n.dat"));

    RunResult t = RunQel({"t", "arc"}, dir.path());
    const uint32_t packed = Get32(ReadFile(dir / "arc.qel"), kSolidPackedSize);
    EXPECT_NE(t.out.find(Padded("Testing    k.dat", 53)), std::string::npos) << t.out;
    // The sizes 3000, 2000 and 1000 add up to 6000. The ratio is an integer division that drops
    // the fraction: 4511 packed bytes would give 75%.
    EXPECT_NE(t.out.find(Padded("  3 file(s)", 53) + Num("%10lu", 6000) + Num(" %10lu ", packed) +
                         Num("%3lu%%", packed * 100 / 6000) + "\n"),
              std::string::npos)
        << t.out;

    RunResult l = RunQel({"l", "arc", "*.DAT"}, dir.path());
    // The two .dat members add up to 3000 + 1000 = 4000 bytes. Blanks follow in place of a packed
    // size, as the stream belongs to all three members together.
    EXPECT_NE(l.out.find("     2 files " + Num("%10lu", 4000) + std::string(17, ' ') + "\n"), std::string::npos)
        << l.out;
    EXPECT_EQ(l.out.find("m.txt"), std::string::npos);
    RunResult none = RunQel({"l", "arc", "*.ZIP"}, dir.path());
    EXPECT_NE(none.out.find("No files\n"), std::string::npos);
    EXPECT_EQ(none.out.find("Filename"), std::string::npos);
}

TEST(SolidE2E, CorruptedStreamStopsAtTheFirstMemberWhoseCrcDiffers) {
    ScratchDir dir;
    WriteFile(dir / "a.1", RandomBytes(100, 1));
    WriteFile(dir / "b.2", RandomBytes(100, 2));
    WriteFile(dir / "c.3", RandomBytes(100, 3));
    ASSERT_EQ(RunQel({"a", "-s", "-m0", "arc"}, dir.path()).exitCode, 0);
    Bytes a = ReadFile(dir / "arc.qel");
    // With -m0 the stream is the files laid end to end, so offset 150 is byte 50 of b.2, which
    // takes up 100 to 199. Neither the header CRC nor the catalogue CRC covers the stream, so they
    // stay valid and only the member's own CRC can reveal the change.
    a[kSolidStream + 150] ^= 0x40;  // inside b.2
    WriteFile(dir / "arc.qel", a);

    RunResult t = RunQel({"t", "arc"}, dir.path());
    EXPECT_EQ(t.exitCode, 4);
    EXPECT_NE(t.out.find("Testing    a.1"), std::string::npos);
    EXPECT_NE(t.out.find("Testing    b.2"), std::string::npos);
    EXPECT_EQ(t.out.find("Testing    c.3"), std::string::npos);
    EXPECT_EQ(CountOf(t.out, "      Ok "), 1u);
    EXPECT_NE(t.out.find("\nError:\nCRC error"), std::string::npos) << t.out;

    fs::create_directories(dir / "out");
    RunResult x = RunQel({"x", "-oout", "arc"}, dir.path());
    EXPECT_EQ(x.exitCode, 4);
    // A member that was finished before the error keeps its extracted file. What is left of b.2 is
    // not checked here.
    ExpectSameFile(dir / "a.1", dir / "out" / "a.1");
    EXPECT_FALSE(fs::exists(dir / "out" / "c.3"));
}

TEST(SolidE2E, MemberFailuresWhileTheDecoderFlushesEndTheRunCleanly) {
    // The LZ decoder hands most of its output over when it is destroyed, so
    // these failures arise there; they must still end as ordinary errors.
    ScratchDir dir;
    WriteFile(dir / "a.1", TextBytes(3000, 1));
    WriteFile(dir / "b.2", TextBytes(3000, 2));
    WriteFile(dir / "c.3", TextBytes(3000, 3));
    ASSERT_EQ(RunQel({"a", "-s", "arc"}, dir.path()).exitCode, 0);
    Bytes a = ReadFile(dir / "arc.qel");
    ASSERT_EQ(a[kSolidMethod], 2);
    // The second record begins after the stream, the 39 fixed bytes of the first record and the
    // three characters of its name, a.1. Another name length would need another number here.
    const size_t second = kSolidStream + Get32(a, kSolidPackedSize) + kRecordSize + 3;
    Put32(a, second + 28, Get32(a, second + 28) ^ 1);  // b.2's stored CRC
    // Without this the catalogue CRC would be wrong and the run would stop before decoding
    // anything, so the failure inside the decoder would never be reached.
    FixSolidCrcs(a);
    WriteFile(dir / "arc.qel", a);

    RunResult t = RunQel({"t", "arc"}, dir.path());
    EXPECT_EQ(t.exitCode, 4) << t.out;
    EXPECT_NE(t.out.find("\nError:\nCRC error"), std::string::npos) << t.out;
    EXPECT_EQ(CountOf(t.out, "      Ok "), 1u) << t.out;
    EXPECT_EQ(t.out.find("c.3"), std::string::npos) << t.out;

    // The first member's file cannot be created (the output directory is a
    // file): a file error naming it, not a crash.
    WriteFile(dir / "notadir", std::string("file"));
    RunResult x = RunQel({"x", "-onotadir", "arc"}, dir.path());
    EXPECT_EQ(x.exitCode, 23) << x.out;
    EXPECT_NE(x.out.find("\nFile Error: badPath: notadir/a.1 (Not a directory)\n"), std::string::npos) << x.out;
}

TEST(SolidE2E, DamagedHeaderOrCatalogueStopsEveryReadingCommand) {
    ScratchDir dir;
    WriteFile(dir / "a.txt", TextBytes(2000, 1));
    ASSERT_EQ(RunQel({"a", "-s", "arc"}, dir.path()).exitCode, 0);
    const Bytes good = ReadFile(dir / "arc.qel");
    struct Case {
        size_t offset;
        const char* message;
    };
    // The first offset lies in the range of the header CRC, the other two in that of the catalogue
    // CRC. The last byte of the file ends the name a.txt. Ten bytes from the end is byte 34 of the
    // record, inside the original size: the record is 39 + 5 = 44 bytes long, and 44 - 10 = 34.
    for (Case c : {Case{kSolidPackedSize, "Bad archive header"}, Case{good.size() - 1, "Bad archive file header"},
                   Case{good.size() - 10, "Bad archive file header"}}) {
        Bytes a = good;
        a[c.offset] ^= 1;
        WriteFile(dir / "arc.qel", a);
        for (const char* command : {"t", "l", "x"}) {
            RunResult r = RunQel({command, "-oout", "arc"}, dir.path());
            EXPECT_EQ(r.exitCode, 4) << command << r.out;
            EXPECT_NE(r.out.find(std::string("\nError:\n") + c.message), std::string::npos) << command << r.out;
            EXPECT_EQ(r.out.find("Processing"), std::string::npos);
        }
    }
    // The CRCs are checked before any extraction begins, so not even the output directory is made.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(SolidE2E, CraftedArchivesNeverWriteOutsideTheOutputDirectory) {
    ScratchDir dir;
    // Seven of these eight names must be refused and only in\good.txt accepted. Backslashes count
    // as separators just as slashes do, and the messages below show them as slashes. Each member
    // holds a different digit, so a file's content tells which member it came from.
    std::vector<SolidMember> members = {
        {"..\\up1.txt", {'1'}},          {"\\abs.txt", {'2'}},    {"C:drive.txt", {'3'}},
        {"ok\\..\\..\\up2.txt", {'4'}}, {"s/../../up3.txt", {'5'}}, {".", {'7'}},
        {"dir\\", {'8'}},              {"in\\good.txt", {'6'}},
    };
    WriteFile(dir / "arc.qel", BuildSolid(members));
    fs::create_directory(dir / "w");
    fs::create_directories(dir / "w" / "out");
    // Each refused member is skipped with a warning naming it; the members
    // after it are still extracted and the run ends with the skip code.
    RunResult x = RunQel({"x", "-oout", "../arc"}, dir / "w", "", Streams::Separate);
    ASSERT_EQ(x.exitCode, 3) << x.out << x.err;
    EXPECT_EQ(CountOf(x.out, "Skipping   "), 7u) << x.out;
    // Refused members print Ok too, which makes eight for eight members.
    EXPECT_EQ(CountOf(x.out, "      Ok "), 8u);
    EXPECT_EQ(CountOf(x.err, "Warning: Skipped "), 7u) << x.err;
    EXPECT_NE(x.err.find("Warning: Skipped ok/../../up2.txt: the name leads outside the output directory\n"),
              std::string::npos)
        << x.err;
    EXPECT_NE(x.err.find("Warning: Skipped .: the name is a directory, not a file\n"), std::string::npos);
    EXPECT_NE(x.err.find("Warning: Skipped dir/: the name ends in a directory separator\n"), std::string::npos);
    EXPECT_EQ(std::vector<uint8_t>{'6'}, ReadFile(dir / "w" / "out" / "in" / "good.txt"));
    size_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file()) ++written;
    EXPECT_EQ(written, 2u);  // the archive and good.txt

    // Without paths every member lands in the output directory by the part
    // of its name after the last separator; a drive prefix is still refused.
    fs::create_directories(dir / "w" / "flat");
    RunResult e = RunQel({"e", "-oflat", "../arc"}, dir / "w");
    ASSERT_EQ(e.exitCode, 3) << e.out;
    EXPECT_NE(e.out.find("Warning: Skipped dir/: the name ends in a directory separator\n"), std::string::npos)
        << e.out;
    for (const char* f : {"up1.txt", "abs.txt", "up2.txt", "up3.txt", "good.txt"})
        EXPECT_TRUE(fs::exists(dir / "w" / "flat" / f)) << f;
    EXPECT_NE(e.out.find("Skipping   C:drive.txt"), std::string::npos) << e.out;
    EXPECT_FALSE(fs::exists(dir / "w" / "flat" / "C:drive.txt"));
}

TEST(SolidE2E, CraftedStreamsThatDoNotFitTheirRecordsFail) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> craft;
        int exitCode;
        const char* text;
    };
    // The offset 4 + 33 used in some cases is the original size in the first record: the stream of
    // a.x is 4 bytes long, and the size field is 33 bytes into the record.
    std::vector<Case> cases = {
        {"unknown method", [](Bytes& a) { a[kSolidMethod] = 7; }, 13, "ERROR: unknown method"},
        {"version 2", [](Bytes& a) { Put16(a, kSolidVersion, 2); }, 13, "ERROR: unknown method"},
        {"bad dictionary",
         [](Bytes& a) { a[kSolidMethod] = 2; Put16(a, kSolidParam, 33); }, 1, "Bad Dict Size"},
        // Records claim more bytes than the stored stream holds.
        {"records longer than the stream",
         [](Bytes& a) { Put32(a, kSolidStream + 4 + 33, 9); }, 4, "CRC error"},
        // A stored stream of 4 bytes whose records declare 4 GB - 1.
        {"records far longer than the stream",
         [](Bytes& a) { Put32(a, kSolidStream + 4 + 33, 0xFFFFFFFFu); }, 4, "CRC error"},
    };
    for (const Case& c : cases) {
        Bytes a = BuildSolid({{"a.x", {1, 2, 3, 4}}, {"b.y", {}}});
        c.craft(a);
        // The CRCs are computed after the change, so the archive passes both checks and each case
        // reaches the error it is meant to show.
        FixSolidCrcs(a);
        WriteFile(dir / "arc.qel", a);
        RunResult r = RunQel({"t", "arc"}, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.what << r.out;
    }
}

// x of a stored stream whose record declares far more than it holds stops
// after the data and a block of padding, instead of writing zeros up to the
// declared size.
TEST(SolidE2E, ExtractingRecordsFarLongerThanTheStreamWritesLittle) {
    ScratchDir dir;
    Bytes a = BuildSolid({{"a.x", RandomBytes(1000, 3)}});
    // The record now claims 200 * 1048576 = 209715200 bytes for a stream of 1000. The file written
    // must stay below 1 MiB, which leaves room for the data and some padding but not for the
    // declared size.
    Put32(a, kSolidStream + 1000 + 33, 200u << 20);
    FixSolidCrcs(a);
    WriteFile(dir / "arc.qel", a);
    fs::create_directories(dir / "out");
    const RunResult r = RunQel({"x", "-y", "../arc"}, dir / "out");
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_NE(r.out.find("CRC error"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(dir / "out" / "a.x"));
    EXPECT_LT(fs::file_size(dir / "out" / "a.x"), 1u << 20);
}

TEST(SolidE2E, OverwriteQuestionsForAMember) {
    ScratchDir dir;
    WriteFile(dir / "x.txt", TextBytes(1500, 1));
    WriteFile(dir / "y.txt", TextBytes(1500, 2));
    ASSERT_EQ(RunQel({"a", "-s", "arc"}, dir.path()).exitCode, 0);
    fs::create_directory(dir / "out");
    const std::string old = "keep me";

    // Declining both questions keeps the old file; the member is skipped.
    WriteFile(dir / "out" / "x.txt", old);
    fs::create_directories(dir / "out");
    // Only x.txt exists in out, so only this member asks. The first n declines the overwrite, the
    // second declines a new name.
    RunResult no = RunQel({"x", "-oout", "arc"}, dir.path(), "n\nn\n");
    ASSERT_EQ(no.exitCode, 0) << no.out;
    EXPECT_NE(no.out.find("\nout/x.txt is same or newer. Owerwrite  (y/n)?extract to a new filename  (y/n)?"),
              std::string::npos)
        << no.out;
    EXPECT_NE(no.out.find(Padded("Skipping   x.txt", 53)), std::string::npos) << no.out;
    EXPECT_EQ(ReadFile(dir / "out" / "x.txt"), Bytes(old.begin(), old.end()));
    ExpectSameFile(dir / "y.txt", dir / "out" / "y.txt");

    // A new name: the status line tells where the member went.
    fs::remove(dir / "out" / "y.txt");
    fs::create_directories(dir / "out");
    // The typed name lies below the output directory.
    RunResult rename = RunQel({"x", "-oout", "arc"}, dir.path(), "n\ny\nz.txt\n");
    ASSERT_EQ(rename.exitCode, 0) << rename.out;
    EXPECT_NE(rename.out.find("Enter new filename: "), std::string::npos);
    EXPECT_NE(rename.out.find("Extracting out/x.txt to out/z.txt"), std::string::npos) << rename.out;
    ExpectSameFile(dir / "x.txt", dir / "out" / "z.txt");
    EXPECT_EQ(ReadFile(dir / "out" / "x.txt"), Bytes(old.begin(), old.end()));

    // Yes replaces it.
    fs::create_directories(dir / "out");
    // Both files exist by now, as the run before extracted y.txt again, so two answers are needed.
    RunResult yes = RunQel({"x", "-oout", "arc"}, dir.path(), "y\ny\n");
    ASSERT_EQ(yes.exitCode, 0) << yes.out;
    ExpectSameFile(dir / "x.txt", dir / "out" / "x.txt");
}

TEST(SolidE2E, AddAndDeleteAreRefusedAndLeaveTheArchiveAlone) {
    ScratchDir dir;
    WriteFile(dir / "a.txt", TextBytes(1000, 1));
    ASSERT_EQ(RunQel({"a", "-s", "arc"}, dir.path()).exitCode, 0);
    const Bytes before = ReadFile(dir / "arc.qel");
    WriteFile(dir / "b.txt", TextBytes(1000, 2));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The refusal must not depend on -s being given or on files being named, so adding is tried
    // both ways.
    for (const Case& c : {Case{{"a", "arc"}, "Adding to solid archive is not supported"},
                          Case{{"a", "-s", "arc", "B.TXT"}, "Adding to solid archive is not supported"},
                          Case{{"d", "arc", "A.TXT"}, "Deleting in solid archive is not supported"}}) {
        RunResult r = RunQel(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(std::string("\nError:\n") + c.message), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(dir / "arc.qel"), before);
        // A refused command must leave no .$$$ file beside the archive either.
        EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
    }
}

TEST(SolidE2E, DashSOnAnExistingStandardArchiveUpdatesItInStandardForm) {
    ScratchDir dir;
    WriteFile(dir / "a.txt", TextBytes(1000, 1));
    ASSERT_EQ(RunQel({"a", "arc", "A.TXT"}, dir.path()).exitCode, 0);
    WriteFile(dir / "b.txt", TextBytes(1000, 2));
    RunResult r = RunQel({"a", "-s", "arc", "B.TXT"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Updating archive : arc.qel"), std::string::npos) << r.out;
    Bytes a = ReadFile(dir / "arc.qel");
    // The field at byte 6 is 1 in the solid archives above and must be 0 here: the existing
    // archive decides the format, and -s does not convert it.
    EXPECT_EQ(Get16(a, 6), 0);
    fs::create_directories(dir / "out");
    RunResult x = RunQel({"x", "-oout", "arc"}, dir.path());
    ASSERT_EQ(x.exitCode, 0) << x.out;
    ExpectSameFile(dir / "a.txt", dir / "out" / "a.txt");
    ExpectSameFile(dir / "b.txt", dir / "out" / "b.txt");
}

TEST(SolidE2E, FilesTooLargeTogetherForOneStreamAreRefused) {
    // Two sparse files of 2.5 GB each: each fits the 32-bit sizes, their sum
    // does not, and a wrapped stream length would lose data.
    ScratchDir dir;
    for (const char* f : {"a.big", "b.big"}) {
        WriteFile(dir / f, "");
        // Each file is 2621440000 bytes, below the 32-bit limit of 4294967295. Together they make
        // 5242880000, which would wrap to 947912704. Growing an empty file this way takes hardly
        // any disk space where the file system supports sparse files.
        fs::resize_file(dir / f, 2500ull * 1024 * 1024);
    }
    RunResult r = RunQel({"a", "-s", "arc"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("\nError:\nThe files are too large for one solid archive"), std::string::npos) << r.out;
    // The sum is checked before the first file is read, so no status line appears.
    EXPECT_EQ(r.out.find("Adding"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "arc.qel"));
}
