// The standard archive layer on its own: the exact bytes the writer
// produces, the reader's walk, and its refusal of damaged or crafted headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "archive/ItemStreams.h"
#include "core/Crc32.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "support/TestSupport.h"

using namespace qeltest;

namespace {

// Checksum of a buffer in one step, used both to fill in items and to repair headers that were
// altered on purpose.
uint32_t Crc(const uint8_t* p, size_t n) {
    TTCrc32 crc;
    crc.Update(p, static_cast<uint32_t>(n));
    return crc.GetDigest();
}

// Writes one item through the writer as the operations do.
void WriteItem(TTArchiveWriter& writer, const char* name, const Bytes& data) {
    writer.BeginItem(name);
    writer.SetAttributes(0x20);
    writer.SetOriginalSize(static_cast<uint32_t>(data.size()));
    // The stream passes data on to the writer and counts it. It is created after BeginItem, since
    // the data belongs to the item begun there.
    TTItemOutStream out(writer);
    if (!data.empty()) out.Write(data.data(), static_cast<uint32_t>(data.size()));
    // The packed size is known only once the data is written, so it is set between the last Write
    // and EndItem.
    writer.SetPackedSize(out.GetCount());
    // An empty item gets the checksum 0 directly, without handing Crc the data pointer of an empty
    // vector.
    writer.SetDataCrc(data.empty() ? 0 : Crc(data.data(), data.size()));
    writer.SetMethod(0);
    writer.SetMethodParam(0);
    writer.EndItem();
}

// Walks a complete archive image from memory and reports the outcome as text, such as "4 Bad
// archive file header", so that one comparison covers both code and message. "no error" means the
// walk reached the end.
std::string ReadHeaderError(const Bytes& archive) {
    ScratchDir dir;
    WriteFile(dir / "a.qel", archive);
    TTArchiveReader reader((dir / "a.qel").string().c_str());
    TTMaskList masks;
    // Every item has to match, because the loop below goes on only while NextMatching returns 1.
    masks.AddMask("*");
    TTItemReader items(masks, reader);
    try {
        while (items.NextMatching() == 1) {
        }
    } catch (const TTExceptionCodeMessage& e) {
        return std::to_string(e.code) + " " + e.message;
    }
    return "no error";
}

Bytes OneStoredItem(const std::string& name, const Bytes& data) {
    ScratchDir dir;
    {
        // The third argument is the name shown in error messages; the file itself is opened by the
        // first one.
        TTArchiveWriter writer((dir / "a.qel").string().c_str(), 0, "a.qel");
        WriteItem(writer, name.c_str(), data);
    }
    return ReadFile(dir / "a.qel");
}

// Recomputes an item's header checksum after a deliberate change, so that the reader gets past the
// checksum and has to judge the changed field. The default 8 is the first item, right after the
// signature.
void FixCrc(Bytes& a, size_t item = 8) {
    // The name length is stored low byte first at offset 54. The checksum skips its own four bytes
    // and covers the other 52 header bytes plus the name.
    uint32_t nameLength = a[item + 54] | (a[item + 55] << 8);
    // A name that runs past the end is checksummed as far as it goes.
    size_t covered = std::min<size_t>(52 + nameLength, a.size() - item - 4);
    // The result goes back into the four bytes it does not cover, low byte first.
    uint32_t c = Crc(a.data() + item + 4, covered);
    for (int i = 0; i < 4; ++i) a[item + i] = static_cast<uint8_t>(c >> (8 * i));
}

}  // namespace

TEST(StandardFormat, EmptyFileArchiveIsTheDocumentedSixtyFiveBytes) {
    // The item header takes 56 bytes and the name one more, which is the 0x39 stored as header
    // size. With the 8 signature bytes that makes 65.
    const Bytes expected = {
        0x51, 0x45, 0x4C, 0xC6, 0xD2, 0xC1, 0x00, 0x00,                                      // signature
        0xD1, 0x33, 0xE7, 0x23, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,  // crc .. version
        0x20, 0x00, 0x00, 0x00,                                                              // attributes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // times
        0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x41,
    };
    EXPECT_EQ(OneStoredItem("A", {}), expected);
}

TEST(StandardFormat, NextReportsMatchingAndOtherItemsInFileOrder) {
    ScratchDir dir;
    {
        TTArchiveWriter writer((dir / "a.qel").string().c_str(), 0, "a.qel");
        WriteItem(writer, "one.dat", RandomBytes(100, 1));
        // 70000 bytes need more than 16 bits of packed size, and the walk below has to step over
        // them without reading them.
        WriteItem(writer, "sub\\two.txt", RandomBytes(70000, 2));
        WriteItem(writer, "three.dat", {});
    }
    TTArchiveReader reader((dir / "a.qel").string().c_str());
    ASSERT_TRUE(reader.IsSignatureValid());
    EXPECT_FALSE(reader.IsSolid());
    TTMaskList masks;
    masks.AddMask("*.TXT");
    TTItemReader items(masks, reader);
    // Next returns 2 for an item the masks do not select, 1 for one they do and 0 at the end. The
    // upper-case mask still selects two.txt.
    EXPECT_EQ(items.Next(), 2);
    EXPECT_EQ(items.Next(), 1);
    EXPECT_STREQ(items.GetName(), "sub\\two.txt");
    EXPECT_STREQ(items.GetNamePart(), "two.txt");
    EXPECT_EQ(items.GetPackedSize(), 70000u);
    EXPECT_EQ(items.Next(), 2);
    EXPECT_EQ(items.Next(), 0);
}

TEST(StandardFormat, RestartedItemKeepsOnlyTheDataWrittenAfterwards) {
    ScratchDir dir;
    Bytes second = RandomBytes(40, 7);
    {
        TTArchiveWriter writer((dir / "a.qel").string().c_str(), 0, "a.qel");
        writer.BeginItem("x");
        TTItemOutStream out(writer);
        Bytes first = RandomBytes(100, 6);
        out.Write(first.data(), 100);
        // As in the solid writer, data and stream count are reset together. Otherwise the packed
        // size set below would be 140 instead of 40.
        writer.RestartItemData();
        out.Restart();
        out.Write(second.data(), 40);
        writer.SetPackedSize(out.GetCount());
        writer.EndItem();
        WriteItem(writer, "y", {1, 2, 3});
    }
    Bytes a = ReadFile(dir / "a.qel");
    // Signature, the 57 header and name bytes of x, its 40 remaining data bytes, then 57 and 3 for
    // y. The data of x therefore starts at offset 65.
    ASSERT_EQ(a.size(), 8u + 57 + 40 + 57 + 3);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), a.begin() + 65));
    // The name of y follows its 56 header bytes, which shows that the second item begins right
    // behind the shortened first one.
    EXPECT_EQ(a[8 + 57 + 40 + 56], 'y');
}

TEST(StandardFormat, PasswordStartsAfreshAtEveryItemAndReadsBack) {
    ScratchDir dir;
    // Zeros combined with the password by exclusive or give the password itself, so the garbled
    // bytes can be read directly in the file.
    Bytes data = {0, 0, 0, 0, 0};
    {
        TTArchiveWriter writer((dir / "a.qel").string().c_str(), 0, "a.qel");
        writer.SetPassword("abc");
        WriteItem(writer, "1", data);
        WriteItem(writer, "2", data);
    }
    Bytes a = ReadFile(dir / "a.qel");
    const Bytes garbled = {'a', 'b', 'c', 'a', 'b'};
    EXPECT_TRUE(std::equal(garbled.begin(), garbled.end(), a.begin() + 8 + 57));
    // The five bytes of the first item end on 'b'. The second item nevertheless starts with 'a'
    // again, unlike a solid archive, where one sequence runs through all files.
    EXPECT_TRUE(std::equal(garbled.begin(), garbled.end(), a.begin() + 8 + 57 + 5 + 57));
    EXPECT_EQ(a[8 + 4] & 1, 1);  // garble flag

    TTArchiveReader reader((dir / "a.qel").string().c_str());
    reader.SetPassword("abc");
    TTMaskList masks;
    masks.AddMask("*");
    TTItemReader items(masks, reader);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(items.NextMatching(), 1);
        EXPECT_TRUE(items.IsGarbled());
        // Reading through the stream has to undo the garbling, and for the second item this works
        // only if the reader restarts the password too.
        TTItemInStream in(items);
        uint8_t buffer[5];
        in.Read(buffer, 5);
        EXPECT_EQ(Bytes(buffer, buffer + 5), data);
    }
}

TEST(StandardFormat, DataBeyondThePackedSizeReadsAsZeros) {
    Bytes a = OneStoredItem("n", {9, 9, 9});
    a.push_back(0x77);  // bytes after the item that no header claims
    ScratchDir dir;
    WriteFile(dir / "a.qel", a);
    TTArchiveReader reader((dir / "a.qel").string().c_str());
    TTMaskList masks;
    masks.AddMask("*");
    TTItemReader items(masks, reader);
    // The walk stops after this item. Another step would take the extra byte for the start of a
    // header.
    ASSERT_EQ(items.NextMatching(), 1);
    uint8_t buffer[6];
    items.ReadData(buffer, 6);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{9, 9, 9, 0, 0, 0}));
}

TEST(StandardFormat, SignatureCheck) {
    ScratchDir dir;
    // All eight bytes must be present. The seventh tells the standard layout (0) from the solid
    // one (1), and 2 is refused. For an invalid signature IsSolid is false as well.
    struct Case {
        Bytes bytes;
        bool valid;
        bool solid;
    } cases[] = {
        {{'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 0, 0}, true, false},
        {{'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 1, 0}, true, true},
        {{'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 2, 0}, false, false},
        {{'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 0}, false, false},
        {{'Q', 'E', 'X', 0xC6, 0xD2, 0xC1, 0, 0}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "s", c.bytes);
        TTArchiveReader reader((dir / "s").string().c_str());
        EXPECT_EQ(reader.IsSignatureValid(), c.valid) << c.bytes.size();
        EXPECT_EQ(reader.IsSolid(), c.solid) << c.bytes.size();
    }
    // A signature alone is an empty archive.
    EXPECT_EQ(ReadHeaderError({'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 0, 0}), "no error");
}

TEST(StandardFormat, DamagedOrCraftedHeadersStopWithBadArchiveFileHeader) {
    const std::string bad = "4 Bad archive file header";
    const Bytes good = OneStoredItem("name", RandomBytes(20, 3));
    // The untouched archive must pass first; otherwise the refusals below would prove nothing.
    ASSERT_EQ(ReadHeaderError(good), "no error");

    // Every header byte from offset 4 on, and every name byte, is covered.
    for (size_t i = 8 + 4; i < 8 + 60; ++i) {
        Bytes a = good;
        // One flipped bit is enough, as the checksum is left as it was. The 56 positions are the
        // 52 header bytes after the checksum and the 4 bytes of "name".
        a[i] ^= 0x01;
        EXPECT_EQ(ReadHeaderError(a), bad) << "byte " << i;
    }

    // Single header fields replaced by impossible values. The item has 20 data bytes, so a packed
    // size of 21 is one too many. 0xFFFFFFF0 added to the data position 68 gives 52 in 32 bits,
    // which would lead the walk backwards.
    struct Case {
        const char* what;
        size_t offset;  // from the item's start
        uint32_t value;
        int width;
    } crafted[] = {
        {"packed size past the end", 46, 21, 4},
        {"packed size that wraps the position", 46, 0xFFFFFFF0u, 4},
        {"header size below header and name", 6, 0, 2},
        {"header size far past the end", 6, 0xFFFF, 2},
        {"name past the end", 54, 200, 2},
    };
    for (const Case& c : crafted) {
        Bytes a = good;
        for (int i = 0; i < c.width; ++i) a[8 + c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        // Without this the checksum would already refuse the file and the range checks would go
        // untested.
        FixCrc(a);
        EXPECT_EQ(ReadHeaderError(a), bad) << c.what;
    }

    // Truncations: inside the data, the name and the header; trailing junk.
    for (size_t cut : {good.size() - 1, size_t{8 + 58}, size_t{8 + 30}}) {
        // The cuts leave 87, 66 and 38 of the 88 bytes: one data byte short, two letters into the
        // name, and 30 bytes into the header.
        Bytes a(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(ReadHeaderError(a), bad) << "cut at " << cut;
    }
    Bytes trailing = good;
    // Three bytes cannot hold a header, so they are an error and not a quiet end of the archive.
    trailing.insert(trailing.end(), {1, 2, 3});
    EXPECT_EQ(ReadHeaderError(trailing), bad);
}

TEST(StandardFormat, WriterThatCannotOpenReportsTheArchiveName) {
    ScratchDir dir;
    try {
        // The directory does not exist, so the constructor itself has to throw. The "%s" in the
        // shown name must come out unchanged, which it would not if the name were used as a format
        // string.
        TTArchiveWriter writer((dir / "missing" / "a.$$$").string().c_str(), 0, "shown%s.qel");
        FAIL() << "opened";
    } catch (const TTExceptionCodeMessage& e) {
        EXPECT_EQ(e.code, 8);
        EXPECT_STREQ(e.message, "Can not open shown%s.qel");
    }
}
