// The solid layout as the writer produces it and the reader's checks of
// damaged and crafted files; the catalogue's order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ItemStreams.h"
#include "archive/SolidArchive.h"
#include "archive/SolidCatalog.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "e2e/SolidFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;

namespace {

// Builds a solid archive holding a single empty file named A and returns its raw bytes. No data
// stream is opened, so the packed size stays 0 and the record comes straight after the header. A
// null password means SetPassword is not called at all.
Bytes WriteEmptyFileArchive(const std::filesystem::path& file, const char* password) {
    {
        // The writer has a block of its own so that its destructor has run before ReadFile looks
        // at the result.
        TTSolidArchiveWriter writer(file.string().c_str(), 0, "arc.qel");
        if (password) writer.SetPassword(password);
        // The number of records is given up front. The record setters that follow then fill the
        // first record, and a second one would need NextRecord in between, as in the password test
        // below.
        writer.AllocateRecords(1);
        writer.SetRecordName("A");
        writer.SetRecordAttributes(0x20);
        writer.SetRecordOriginalSize(0);
        writer.SetPackedSize(0);
        writer.SetMethod(0);
        writer.SetMethodParam(0);
        writer.Finish();
    }
    return ReadFile(file);
}

// Opens file as the driver does and returns the text of the error the
// solid reader raises ("" when it accepts the file).
std::string ReaderError(const std::filesystem::path& file, int* code = nullptr) {
    TTMaskList masks;
    masks.AddMask("*");
    TTArchiveReader archive(file.string().c_str());
    // The damage cases below leave the first eight bytes alone, so the signature must still pass
    // here. These are EXPECT checks because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(archive.IsSignatureValid());
    EXPECT_TRUE(archive.IsSolid());
    try {
        // Constructing the reader is the whole test: header and catalogue are checked there, so no
        // further call is needed to provoke an error. An exception of another type is not caught
        // here and fails the calling test.
        TTSolidArchiveReader reader(masks, archive);
    } catch (const TTExceptionCodeMessage& e) {
        // The code is written only when an error was raised, so a caller that inspects it has to
        // preset it.
        if (code) *code = e.code;
        return e.message;
    }
    return "";
}

}  // namespace

TEST(SolidWriter, EmptyFileArchiveIsByteExact) {
    ScratchDir dir;
    Bytes got = WriteEmptyFileArchive(dir / "a.$$$", nullptr);
    // Eight signature bytes, 19 header bytes, a 39-byte record and a one-byte name make 67. As the
    // stream is empty, the record begins at offset 27, where the data would otherwise start.
    Bytes want = {0x51, 0x45, 0x4C, 0xC6, 0xD2, 0xC1, 0x01, 0x00,                          // signature
                  0xEC, 0xD5, 0x9D, 0xCF, 0x00, 0x00, 0x00, 0x03, 0x00, 0x40, 0x20, 0x6F, 0x99,  // header
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x20, 0x00, 0x00, 0x00};  // record: attributes
    want.insert(want.end(), 24, 0x00);      // three zero times
    // The last three bytes are the name length 1, low byte first, and the letter A. The four zeros
    // before them are the original size.
    Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x41};
    want.insert(want.end(), tail.begin(), tail.end());
    // Checks the expectation itself, so that a slip in the table above is not taken for a writer
    // error.
    ASSERT_EQ(want.size(), 67u);
    EXPECT_EQ(got, want);
}

TEST(SolidWriter, PasswordSetsTheFlagAndGarblesOneSequenceAfterARestart) {
    ScratchDir dir;
    const std::string password = "pqr";
    // The lengths 5 and 3 are chosen against a three-letter password: the second file starts in
    // the middle of a password round.
    const Bytes first = {1, 2, 3, 4, 5};
    const Bytes second = {6, 7, 8};
    {
        TTSolidArchiveWriter writer((dir / "g.$$$").string().c_str(), 0, "g.qel");
        writer.SetPassword(password.c_str());
        writer.AllocateRecords(2);
        writer.SetRecordName("x");
        writer.SetRecordOriginalSize(5);
        writer.NextRecord();
        writer.SetRecordName("y");
        writer.SetRecordOriginalSize(3);
        TTItemOutStream out(writer);
        // A discarded attempt must not shift the password for the next one.
        out.Write(Bytes(11, 0xEE).data(), 11);
        // Both sides have to be restarted: the writer drops the data, and the stream resets the
        // count that SetPackedSize receives below. The 11 discarded bytes are no multiple of 3, so
        // a password position left over from them would make the new data start at 'r' instead of
        // 'p'.
        writer.RestartData();
        out.Restart();
        out.Write(first.data(), 5);
        out.Write(second.data(), 3);
        writer.SetPackedSize(out.GetCount());
        writer.Finish();
    }
    Bytes a = ReadFile(dir / "g.$$$");
    EXPECT_EQ(Get16(a, kSolidFlags), 1);
    EXPECT_EQ(Get32(a, kSolidPackedSize), 8u);
    Bytes plain = first;
    plain.insert(plain.end(), second.begin(), second.end());
    // The index runs over both files without a break. Byte 5, the first of the second file, is
    // therefore combined with password[2], 'r', and not with the first letter.
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(a[kSolidStream + i], plain[i] ^ static_cast<uint8_t>(password[i % 3])) << i;
    auto records = SolidRecords(a);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "y");
    // Header, 8 data bytes, two records and two one-letter names account for the entire file, so
    // nothing of the discarded attempt is left at its end.
    EXPECT_EQ(a.size(), kSolidStream + 8 + 2 * kRecordSize + 2);
}

TEST(SolidReader, ReadsRecordsInFileOrderWithAllAttributeBits) {
    ScratchDir dir;
    // The attributes set bits 31 and 28 next to low bits, so a reader that masks or narrows the
    // value is noticed. The second member has a zero time.
    std::vector<SolidMember> members = {{"one.b", {1, 2, 3}, 0x80000021u, 0x01D0000012345678ull},
                                        {"dir\\two.a", {4, 5, 6, 7, 8}, 0x10000001u, 0}};
    WriteFile(dir / "s.qel", BuildSolid(members));
    TTMaskList masks;
    // The mask is in upper case and has no directory, yet it has to select dir\two.a: matching
    // ignores case and looks at the name part.
    masks.AddMask("TWO.A");
    TTArchiveReader archive((dir / "s.qel").string().c_str());
    TTSolidArchiveReader reader(masks, archive);
    ASSERT_EQ(reader.GetRecordCount(), 2u);
    EXPECT_EQ(reader.GetPackedSize(), 8u);
    EXPECT_EQ(reader.GetTotalSize(), 8u);
    EXPECT_STREQ(reader.GetName(), "one.b");
    EXPECT_EQ(reader.GetAttributes(), 0x80000021u);
    EXPECT_EQ(FileTimeToU64(reader.GetLastWriteTime()), 0x01D0000012345678ull);
    uint8_t abc[3] = {1, 2, 3};
    // The checksum in a record covers that file's own three bytes, not the joined stream.
    EXPECT_EQ(reader.GetDataCrc(), Crc(abc, 3));
    EXPECT_FALSE(reader.CurrentMatches());
    reader.NextRecord();
    EXPECT_STREQ(reader.GetNamePart(), "two.a");
    EXPECT_TRUE(reader.CurrentMatches());
    EXPECT_EQ(reader.GetAttributes(), 0x10000001u);
    reader.NextRecord();
    EXPECT_TRUE(reader.AtEnd());
    // The stream reads from its first byte, and zeros past packedSize.
    TTItemInStream in(reader);
    uint8_t got[10];
    in.Read(got, 10);
    EXPECT_EQ(Bytes(got, got + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));
}

TEST(SolidReader, DamagedAndCraftedFilesStopWithTheirMessages) {
    const Bytes good = BuildSolid({{"a.txt", {1, 2, 3}}, {"b.txt", {4, 5, 6, 7, 8}}});
    // The 3 + 5 data bytes lie between header and catalogue. The second record starts at catalog +
    // kRecordSize + 5, where 5 is the length of "a.txt".
    const size_t catalog = kSolidStream + 8;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const char* header = "Bad archive header";
    const char* files = "Bad archive file header";
    // In the plain cases the stored checksum no longer fits. The "CRCs right" cases recompute the
    // checksums after the change, so the range checks have to refuse the file by themselves. For
    // the wrapping length, 27 + 0xFFFFFFF0 is 11 in 32 bits, which looks like a position inside
    // the file.
    std::vector<Case> cases = {
        {"method byte", [](Bytes& a) { a[kSolidMethod] ^= 1; }, header},
        {"flags byte", [](Bytes& a) { a[26] ^= 0x80; }, header},
        {"header CRC", [](Bytes& a) { a[8] ^= 1; }, header},
        {"shorter than the header", [](Bytes& a) { a.resize(20); }, header},
        {"record byte", [&](Bytes& a) { a[catalog + 5] ^= 1; }, files},
        {"name byte", [&](Bytes& a) { a[catalog + kRecordSize] ^= 0x20; }, files},
        {"catalogue cut", [](Bytes& a) { a.pop_back(); }, files},
        {"stream past the end, CRCs right",
         [](Bytes& a) { Put32(a, kSolidPackedSize, 1000); FixSolidCrcs(a); }, header},
        {"stream length wraps, CRCs right",
         [](Bytes& a) { Put32(a, kSolidPackedSize, 0xFFFFFFF0u); FixSolidCrcs(a); }, header},
        {"name past the end, CRCs right",
         [&](Bytes& a) { Put16(a, catalog + kRecordSize + 5 + 37, 500); FixSolidCrcs(a); }, files},
        {"partial record, CRCs right",
         [](Bytes& a) { a.insert(a.end(), 20, 0); FixSolidCrcs(a); }, files},
        {"sizes overflow 32 bits, CRCs right",
         [&](Bytes& a) {
             // Offset 33 of a record is the original size. Two files of 0x80000000 bytes add up to
             // 2^32, which a 32-bit total would hold as 0.
             Put32(a, catalog + 33, 0x80000000u);
             Put32(a, catalog + kRecordSize + 5 + 33, 0x80000000u);
             FixSolidCrcs(a);
         },
         files},
    };
    ScratchDir dir;
    WriteFile(dir / "ok.qel", good);
    EXPECT_EQ(ReaderError(dir / "ok.qel"), "");
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damage does not add up from one case to the next.
        Bytes a = good;
        c.damage(a);
        WriteFile(dir / "bad.qel", a);
        int code = 0;
        EXPECT_EQ(ReaderError(dir / "bad.qel", &code), c.message) << c.what;
        EXPECT_EQ(code, 4) << c.what;
    }
}

TEST(SolidCatalog, SortsByExtensionThenBaseNameAsBytes) {
    struct Case {
        std::vector<std::string> in, want;
    };
    // The extension decides first, then the base name, both by byte value: ".TXT" sorts before
    // ".txt" and "B" before "a". A missing extension or base name is an empty string and comes
    // first, and "a" precedes "ab". In "a.d\c" the dot belongs to the directory, so that entry has
    // no extension.
    std::vector<Case> cases = {
        {{"b.TXT", "a.txt", "c.DOC", "a.DOC"}, {"a.DOC", "c.DOC", "b.TXT", "a.txt"}},
        {{"x.a", "README.TXT", "README"}, {"README", "README.TXT", "x.a"}},
        {{"z\\b.c", "a.d\\c", "y/a.c"}, {"a.d\\c", "y/a.c", "z\\b.c"}},
        {{"ab.x", "a.x", ".x", "B.x"}, {".x", "B.x", "a.x", "ab.x"}},
    };
    for (const Case& c : cases) {
        TTSolidCatalog catalog(static_cast<uint32_t>(c.in.size()));
        for (const std::string& p : c.in) catalog.Add(0, {}, {}, {}, 0, p);
        catalog.Sort();
        std::vector<std::string> got;
        for (uint32_t i = 0; i < catalog.Count(); ++i) got.push_back(catalog.Entry(i).path);
        EXPECT_EQ(got, c.want);
    }
}

TEST(SolidCatalog, SplitsNamesAndIgnoresDirectories) {
    struct Case {
        const char *path, *base, *ext;
    };
    // The last dot after the last separator splits the name, whichever slash is used. The dot
    // stays with the extension, so ".profile" is all extension and "y.tar.gz" gives "y.tar" and
    // ".gz".
    for (const Case& c : std::vector<Case>{{"docs\\guide.txt", "guide", ".txt"},
                                           {"README", "README", ""},
                                           {".profile", "", ".profile"},
                                           {"a.b\\c", "c", ""},
                                           {"x/y.tar.gz", "y.tar", ".gz"}}) {
        std::string base, ext;
        SplitName(c.path, base, ext);
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
    TTSolidCatalog catalog(2);
    catalog.Add(0, {}, {}, {}, 0, "sub1\\x.dat");
    catalog.Add(0, {}, {}, {}, 0, "sub2\\x.dat");
    // Equal base names and extensions compare as equal even though the directories differ.
    EXPECT_EQ(CompareEntries(catalog.Entry(0), catalog.Entry(1)), 0);
    // The capacity is fixed: an entry beyond it is refused, not stored.
    EXPECT_THROW(catalog.Add(0, {}, {}, {}, 0, "more"), TTException);
}
