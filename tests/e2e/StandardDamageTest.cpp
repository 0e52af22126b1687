// Damaged and crafted standard archives through the binary: every failure
// is reported with its message and exit code, never a crash or a hang, and
// extraction never writes outside its output directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
using namespace qelstd;
namespace fs = std::filesystem;

namespace {

// The tests share one way of getting a good archive: they damage a copy of its bytes in memory and
// write that under another name for the program to read.
class StandardDamage : public ::testing::Test {
protected:
    // An archive of a stored item and an LZ item, made by the program.
    Bytes MakeArchive(const std::string& method = "-m2") {
        // Text shrinks under a compressing method while random bytes do not, so one archive holds
        // a compressed item and a stored one.
        WriteFile(dir / "a.txt", TextBytes(6000, 3));
        WriteFile(dir / "b.bin", RandomBytes(500, 4));
        // With the old archive still there, the program would update it instead of making a new
        // one, and a second call with another method would not start afresh.
        fs::remove(dir / "arc.qel");
        RunResult r = RunQel({"a", method, "arc", "A.TXT", "B.BIN"}, dir.path());
        // EXPECT is used because an ASSERT can return only from a function without a result.
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return ReadFile(dir / "arc.qel");
    }
    ScratchDir dir;
};

}  // namespace

TEST_F(StandardDamage, DamagedHeaderStopsEveryCommandWithBadArchiveFileHeader) {
    const Bytes good = MakeArchive();
    std::vector<size_t> at = ItemOffsets(good);
    // The second offset is used below, so a wrong count has to end the test here.
    ASSERT_EQ(at.size(), 2u);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // The offsets hit the flags, the method, the second byte of the packed size, the original size
    // and the first letter of the name. The header CRC starts at offset 4 and covers them. For the
    // 500 bytes of b.bin (0x01F4), the flip in the packed size gives 0x11F4, which is 4596.
    for (size_t offset : {size_t{4}, kMethod, kPacked + 1, kOriginal, size_t{56}}) {
        Bytes a = good;
        a[at[1] + offset] ^= 0x10;
        cases.push_back({"flipped header byte", a});
    }
    // The header is intact here, but its packed size reaches 7 bytes past the end of the file.
    cases.push_back({"cut inside the data", Bytes(good.begin(), good.end() - 7)});
    // 20 bytes of the second header remain of the 56 that its fixed part needs.
    cases.push_back({"cut inside a header", Bytes(good.begin(), good.begin() + static_cast<long>(at[1] + 20))});
    Bytes junk = good;
    // 30 bytes are too few for another item header, so they can be neither an item nor a clean
    // end.
    junk.insert(junk.end(), 30, 0x41);
    cases.push_back({"trailing junk", junk});
    Bytes wrap = good;
    // Read as a signed 32-bit number this is -256. The header of a.txt ends at 8 + 61 = 69, and 69
    // - 256 lies before the start of the file, so careless arithmetic could walk backwards for
    // ever.
    Put(wrap, at[0] + kPacked, 0xFFFFFF00u, 4);
    // The CRC is made right again after the change; otherwise it would be the checksum that fails
    // and the size would never be looked at.
    FixHeaderCrc(wrap, at[0]);
    cases.push_back({"packed size that wraps", wrap});

    for (const Case& c : cases) {
        WriteFile(dir / "bad.qel", c.bytes);
        for (const char* command : {"l", "t", "d"}) {
            RunResult r = RunQel({command, "bad", "B.BIN"}, dir.path());
            EXPECT_EQ(r.exitCode, 4) << c.what << " " << command << r.out;
            EXPECT_NE(r.out.find("\nError:\nBad archive file header"), std::string::npos) << c.what << r.out;
        }
        // Deleting from a damaged archive must fail without touching it.
        EXPECT_EQ(ReadFile(dir / "bad.qel"), c.bytes) << c.what;
    }
}

TEST_F(StandardDamage, DamagedDataIsACrcErrorAndTheFileStays) {
    const Bytes good = MakeArchive();
    std::vector<size_t> at = ItemOffsets(good);
    // One round damages the compressed item and the other the stored one, so both ways of reading
    // data have to notice.
    for (size_t item : at) {
        Bytes a = good;
        // The packed data starts where the header ends, and the header size already includes the
        // name.
        size_t data = item + Get(a, item + kHeaderSize, 2);
        // The middle byte is changed, byte 250 of the 500 in b.bin. XOR with a value other than
        // zero cannot leave it as it was. The header CRC does not cover the data, so it stays
        // right and the damage shows up only on decoding.
        a[data + Get(a, item + kPacked, 4) / 2] ^= 0x5A;
        WriteFile(dir / "bad.qel", a);
        const std::string name = ItemName(a, item);
        // Just the damaged item is named, so an Ok from the healthy one cannot disturb the check
        // below.
        RunResult r = RunQel({"t", "bad", name}, dir.path());
        EXPECT_EQ(r.exitCode, 4) << name << r.out;
        EXPECT_NE(r.out.find("\nError:\nCRC error"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("  Ok"), std::string::npos) << r.out;

        fs::create_directories(dir / "out");
        r = RunQel({"x", "-y", "-oout", "bad", name}, dir.path());
        EXPECT_EQ(r.exitCode, 4) << r.out;
        // The file with the bad content is left in place; the exit code and the message are what
        // tell the user about it.
        EXPECT_TRUE(fs::exists(dir / "out" / name));
    }
}

TEST_F(StandardDamage, SizesBeyondThePackedDataDecodeWhatIsThereAndFail) {
  for (const char* method : {"-m1", "-m2", "-m5", "-m6"}) {
    const Bytes good = MakeArchive(method);
    std::vector<size_t> at = ItemOffsets(good);
    // Somewhat more, and nearly 4 GB more, than the data holds: the second
    // ends as soon as the decoder has run a little past the packed data.
    std::vector<uint32_t> extras = {100000u, 0xFFFF0000u};
    for (uint32_t extra : extras) {
        for (size_t item : at) {
            Bytes a = good;
            // Only the claimed size grows. The packed size and the data CRC stay, and the header
            // CRC is renewed afterwards so that the header is accepted.
            Put(a, item + kOriginal, Get(a, item + kOriginal, 4) + extra, 4);
            FixHeaderCrc(a, item);
            WriteFile(dir / "big.qel", a);
            RunResult r = RunQel({"t", "big", ItemName(a, item)}, dir.path());
            EXPECT_EQ(r.exitCode, 4) << r.out;
            EXPECT_NE(r.out.find("CRC error"), std::string::npos) << method << r.out;
        }
    }
  }
    // A stored item claiming more than a whole file follows it.
    Item stored = Stored("s.txt", Bytes(40, 'x'));
    // 40 bytes are present and 5000000 are claimed. Reading on after the 40 would run into the
    // header of next.txt and then off the end of the file.
    stored.originalSize = 5000000;
    WriteFile(dir / "s.qel", BuildStandard({stored, Stored("next.txt", Bytes(10, 'y'))}));
    RunResult r = RunQel({"t", "s"}, dir.path());
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_NE(r.out.find("CRC error"), std::string::npos) << r.out;
}

TEST_F(StandardDamage, UnknownMethodOrVersionExitsWith13) {
    // Methods 7 and 255 are tried with the usual version 3, and versions 2 and 4, its two
    // neighbours, with a method that is known. Either field alone has to be enough for a refusal.
    Item method7 = Stored("m7.txt", Bytes(30, 'z'));
    method7.method = 7;
    Item method255 = Stored("m255.txt", Bytes(30, 'z'));
    method255.method = 255;
    Item version2 = Stored("v2.txt", Bytes(30, 'z'));
    version2.version = 2;
    Item version4 = Stored("v4.txt", Bytes(30, 'z'));
    version4.version = 4;
    fs::create_directories(dir / "out");
    for (const Item& item : {method7, method255, version2, version4}) {
        // A good item comes first, to show that what precedes the unknown one is still extracted.
        // It exists from the second round on, which is why -y is given below.
        WriteFile(dir / "u.qel", BuildStandard({Stored("ok.txt", Bytes(5, 'k')), item}));
        RunResult r = RunQel({"t", "u"}, dir.path());
        EXPECT_EQ(r.exitCode, 13) << item.name << r.out;
        EXPECT_NE(r.out.find("\nError:\nERROR: unknown method"), std::string::npos) << r.out;

        r = RunQel({"x", "-y", "-oout", "u"}, dir.path());
        EXPECT_EQ(r.exitCode, 13) << item.name << r.out;
        EXPECT_EQ(ReadFile(dir / "out" / "ok.txt"), Bytes(5, 'k'));
        // An unknown version is refused before the file is made; an unknown
        // method after (it stays, empty).
        bool versionProblem = item.version != 3;
        EXPECT_EQ(fs::exists(dir / "out" / item.name), !versionProblem) << item.name;
        if (!versionProblem) EXPECT_EQ(fs::file_size(dir / "out" / item.name), 0u);
    }
    // A dictionary size the engine does not have.
    Item badDict = Stored("d.txt", Bytes(30, 'z'));
    badDict.method = 2;
    // 32 lies between the sizes 16 and 64 that the compression tests use. This ends with 1 and its
    // own message, not with the 13 of an unknown method.
    badDict.param = 32;
    WriteFile(dir / "d.qel", BuildStandard({badDict}));
    RunResult r = RunQel({"t", "d"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("Bad Dict Size"), std::string::npos) << r.out;
}

TEST_F(StandardDamage, NamesReachingOutsideTheOutputDirectoryAreSkipped) {
    fs::create_directories(dir / "work" / "out");
    // An absolute path inside the scratch directory, so a write that did get through could be seen
    // there.
    const std::string absolute = (dir / "abs.txt").string();  // begins with '/'
    // Of the 14 items, the two with the contents k and d have acceptable names. The other 12 climb
    // out, start at a root or a drive, or name no file at all, with both kinds of separator.
    std::vector<Item> items = {
        Stored("..\\up1.txt", Bytes(8, '1')),
        Stored("sub\\..\\..\\up2.txt", Bytes(8, '2')),
        Stored("../up3.txt", Bytes(8, '3')),
        Stored("sub/../../up4.txt", Bytes(8, '4')),
        Stored("\\root.txt", Bytes(8, '5')),
        Stored(absolute, Bytes(8, '6')),
        Stored("C:drive.txt", Bytes(8, '7')),
        Stored("..", Bytes(8, '8')),
        Stored(".", Bytes(8, '9')),
        Stored("", Bytes(8, 'e')),
        Stored("dir\\", Bytes(8, 's')),
        Stored("dir/.", Bytes(8, 't')),
        Stored("inside\\ok.txt", Bytes(8, 'k')),
        Stored("..ok..txt", Bytes(8, 'd')),  // dots inside a name are fine
    };
    WriteFile(dir / "work" / "evil.qel", BuildStandard(items));

    // Each refused name is skipped with a warning; later members are still
    // extracted; the run ends with the skip code.
    RunResult r = RunQel({"x", "-oout", "evil"}, dir / "work", "", Streams::Separate);
    ASSERT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(Lines(r.out).back().substr(0, 13), "  2 file(s)  ") << r.out;
    EXPECT_EQ(Lines(r.err).size(), 12u) << r.err;
    // Stored backslashes appear as slashes in the warnings, and the empty name leaves nothing
    // between the word Skipped and the colon.
    for (const char* warning : {"Warning: Skipped ../up1.txt: the name leads outside the output directory",
                                "Warning: Skipped : empty name",
                                "Warning: Skipped .: the name is a directory, not a file",
                                "Warning: Skipped dir/: the name ends in a directory separator",
                                "Warning: Skipped dir/.: the name is a directory, not a file"})
        EXPECT_NE(r.err.find(std::string(warning) + "\n"), std::string::npos) << warning << "\n" << r.err;
    EXPECT_EQ(ReadFile(dir / "work" / "out" / "inside" / "ok.txt"), Bytes(8, 'k'));
    EXPECT_EQ(ReadFile(dir / "work" / "out" / "..ok..txt"), Bytes(8, 'd'));
    // The places one and two levels above the output directory are searched, and the output
    // directory itself as well: a refused name must not be cut down to its last part and extracted
    // after all.
    for (const char* name : {"up1.txt", "up2.txt", "up3.txt", "up4.txt", "root.txt", "abs.txt", "drive.txt",
                             "C:drive.txt"}) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
        EXPECT_FALSE(fs::exists(dir / "work" / name)) << name;
        EXPECT_FALSE(fs::exists(dir / "work" / "out" / name)) << name;
    }
    EXPECT_FALSE(fs::exists("/root.txt"));

    // Without -o, the current directory is the boundary; test reads them all.
    r = RunQel({"x", "../evil.qel"}, dir / "work" / "out");
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_FALSE(fs::exists(dir / "work" / "up1.txt"));
    EXPECT_FALSE(fs::exists(dir / "work" / "up3.txt"));
    // Testing writes no files, so the names do no harm: the 14 items are read and the exit code is
    // 0.
    r = RunQel({"t", "evil"}, dir / "work");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Lines(r.out).back().substr(0, 13), "  14 file(s) ") << r.out;
}

TEST_F(StandardDamage, FilesOfFourGigabytesAreRefusedBeforeAnythingIsWritten) {
    WriteFile(dir / "small.txt", std::string("small"));
    {
        // Sparse: no disk space is used.
        std::FILE* f = std::fopen((dir / "huge.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        // 0x100000000 is 4294967296, one more than the largest number that the 32-bit size fields
        // can hold.
        ASSERT_EQ(truncate((dir / "huge.bin").c_str(), 0x100000000LL), 0);
    }
    // small.txt alone would be acceptable, yet the command fails as a whole and leaves no archive
    // behind.
    RunResult r = RunQel({"a", "arc"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("huge.bin"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "arc.qel"));
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));

    // The mask leaves out the huge file, so there is a valid archive for the next run to update.
    // That run must end with the same error and change no byte of it.
    ASSERT_EQ(RunQel({"a", "arc", "SMALL.TXT"}, dir.path()).exitCode, 0);
    const Bytes before = ReadFile(dir / "arc.qel");
    r = RunQel({"a", "arc"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("huge.bin"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "arc.qel"), before);
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
}

// e writes every item straight into the output directory: a stored name
// with '/' between its directories loses them as one with '\' does, and no
// directory is created for either.
TEST_F(StandardDamage, FlatExtractionDropsDirectoriesOfEitherSeparator) {
    // One name uses slashes with two levels and the other a backslash with one. The file names
    // differ, so the two cannot collide once they are flattened.
    WriteFile(dir / "mixed.qel", BuildStandard({Stored("dir/sub/a.txt", Bytes(5, 'a')),
                                                Stored("dir\\b.txt", Bytes(5, 'b'))}));
    fs::create_directories(dir / "out");
    RunResult r = RunQel({"e", "-oout", "mixed"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("Creating"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "out" / "a.txt"), Bytes(5, 'a'));
    EXPECT_EQ(ReadFile(dir / "out" / "b.txt"), Bytes(5, 'b'));
    EXPECT_FALSE(fs::exists(dir / "out" / "dir"));
}
