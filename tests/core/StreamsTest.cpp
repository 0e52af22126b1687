/*
 * Checks the byte buffers, the file streams and the checksumming streams, the buffers against
 * in-memory doubles and the rest against real files in a scratch directory. The recording source
 * and sink log the size of each call, so the buffer tests can assert the pattern of block
 * transfers as well as the bytes. File failures surface as TTFileException, and CauseOf turns one
 * into its cause number for comparison. Output files are read back only after an inner scope has
 * destroyed the stream that wrote them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Buffers.h"
#include "core/CrcStreams.h"
#include "core/Exceptions.h"
#include "core/Files.h"
#include "support/TestSupport.h"

using qeltest::Bytes;
using qeltest::ScratchDir;

namespace {

// A source that serves bytes from memory and records every Read size.
class RecordingSource : public TTInStream {
public:
    explicit RecordingSource(Bytes bytes) : data(std::move(bytes)) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        sizes.push_back(size);
        // There is no end check here: a reader that asks for more than is left would run past
        // data, so the limit given to TTInBuffer must match the number of bytes supplied.
        for (uint32_t i = 0; i < size; i++) buffer[i] = data[pos++];
        return size;
    }
    Bytes data;
    size_t pos = 0;
    std::vector<uint32_t> sizes;
};

class RecordingSink : public TTOutStream {
public:
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        // Raised before anything is recorded, so a failed call leaves sizes and data as they were.
        if (failing) throw TTFileException(13);
        sizes.push_back(size);
        data.insert(data.end(), buffer, buffer + size);
        return size;
    }
    Bytes data;
    std::vector<uint32_t> sizes;
    bool failing = false;
};

// Returns the cause of the TTFileException that f raises, or -1 when f returns normally.
// Exceptions of other types pass through and fail the calling test. The expected causes are all
// positive, so -1 cannot be mistaken for one.
int32_t CauseOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const TTFileException& e) {
        return e.cause;
    }
    return -1;
}

// The returned temporary lives until the end of the full expression, which is what keeps
// S(...).c_str() valid as a call argument.
std::string S(const std::filesystem::path& p) { return p.string(); }

}  // namespace

TEST(TTInBuffer, RefillsAtBlockBoundaryAndStopsAtLimit) {
    const Bytes data = qeltest::RandomBytes(kBlockSize + 1, 5);
    RecordingSource src(data);
    TTInBuffer in(&src, kBlockSize + 1);
    EXPECT_EQ(src.sizes, std::vector<uint32_t>({kBlockSize}));  // first block at construction
    Bytes got;
    for (uint32_t i = 0; i < kBlockSize; i++) got.push_back(in.ReadByte());
    EXPECT_EQ(src.sizes.size(), 1u);
    got.push_back(in.ReadByte());  // the 61441st byte fetches one more
    EXPECT_EQ(src.sizes, std::vector<uint32_t>({kBlockSize, 1}));
    EXPECT_EQ(got, data);
    EXPECT_EQ(in.GetFetched(), kBlockSize + 1);

    RecordingSource empty(Bytes{});
    TTInBuffer none(&empty, 0);
    // Even with a limit of 0 the constructor makes its one Read, for 0 bytes.
    EXPECT_EQ(empty.sizes, std::vector<uint32_t>({0}));

    RecordingSource two(Bytes(2 * kBlockSize));
    TTInBuffer exact(&two, 2 * kBlockSize);
    for (uint32_t i = 0; i < 2 * kBlockSize; i++) exact.ReadByte();
    // Taking the last byte of the second block must not cause a third Read: a refill happens when
    // a further byte is asked for, not when a block runs empty.
    EXPECT_EQ(two.sizes, std::vector<uint32_t>({kBlockSize, kBlockSize}));
}

TEST(TTOutBuffer, WritesFullBlocksAndTheRestOnDestruction) {
    const Bytes data = qeltest::RandomBytes(2 * kBlockSize + 100, 9);
    RecordingSink sink;
    {
        TTOutBuffer out(&sink);
        for (uint8_t b : data) out.WriteByte(b);
        // Both full blocks are already in the sink while the buffer is alive; GetCount reports the
        // 100 bytes still waiting.
        EXPECT_EQ(sink.sizes, std::vector<uint32_t>({kBlockSize, kBlockSize}));
        EXPECT_EQ(out.GetCount(), 100u);
    }
    EXPECT_EQ(sink.sizes, std::vector<uint32_t>({kBlockSize, kBlockSize, 100}));
    EXPECT_EQ(sink.data, data);

    RecordingSink emptySink;
    { TTOutBuffer out(&emptySink); }
    EXPECT_EQ(emptySink.sizes, std::vector<uint32_t>({0}));  // still one Write of 0 bytes

    RecordingSink exact;
    {
        TTOutBuffer out(&exact);
        for (uint32_t i = 0; i < kBlockSize; i++) out.WriteByte(1);
    }
    // A block goes out with the byte that fills it, so the destructor finds nothing left and makes
    // its Write of 0 bytes. A buffer that waited for the next byte would show a single entry here.
    EXPECT_EQ(exact.sizes, std::vector<uint32_t>({kBlockSize, 0}));
}

TEST(TTOutBuffer, FailingSinkRaisesNormallyButNotDuringUnwinding) {
    RecordingSink sink;
    sink.failing = true;
    // No byte was written, yet the destructor's Write of 0 bytes reaches the failing sink. The
    // exception has to leave the destructor, which works only if that destructor is declared as
    // able to throw; destructors are noexcept by default and would end the process.
    EXPECT_THROW({ TTOutBuffer out(&sink); }, TTFileException);
    // Unwinding from another exception: the buffer's failure must not end
    // the process; the first exception arrives.
    EXPECT_THROW(
        {
            TTOutBuffer out(&sink);
            out.WriteByte(1);
            throw TTExceptionMessage("first");
        },
        TTExceptionMessage);
}

TEST(TTInFile, ReadsShortOnlyAtTheEndAndReportsMissingFiles) {
    ScratchDir dir;
    const Bytes data = qeltest::RandomBytes(1000);
    qeltest::WriteFile(dir / "f.bin", data);
    TTInFile f;
    f.Open(S(dir / "f.bin").c_str());
    EXPECT_EQ(f.GetSize(), 1000u);
    f.Seek(990);
    uint8_t buf[100];
    // From 990, a request for 100 bytes meets the end at 1000, so 10 arrive. Later reads return 0
    // and raise nothing.
    EXPECT_EQ(f.Read(buf, 100), 10u);
    EXPECT_EQ(Bytes(buf, buf + 10), Bytes(data.begin() + 990, data.end()));
    EXPECT_EQ(f.Read(buf, 100), 0u);
    EXPECT_EQ(f.Read(buf, 0), 0u);
    f.Seek(3);
    EXPECT_EQ(f.GetSize(), 1000u);  // the position survives GetSize
    EXPECT_EQ(f.GetPosition(), 3u);
    EXPECT_TRUE(f.Close());
    // Closing a file that is already closed also reports success.
    EXPECT_TRUE(f.Close());

    TTInFile missing;
    // A missing file and a missing directory on the way to it share cause 2, while a path that
    // leads through a regular file gives 3.
    EXPECT_EQ(CauseOf([&] { missing.Open(S(dir / "nothing").c_str()); }), 2);
    EXPECT_EQ(CauseOf([&] { missing.Open(S(dir / "no" / "such" / "file").c_str()); }), 2);
    EXPECT_EQ(CauseOf([&] { missing.Open(S(dir / "f.bin" / "x").c_str()); }), 3);  // not a directory
    EXPECT_EQ(CauseOf([&] { missing.Open(S(dir.path()).c_str()); }), 5);          // a directory
    EXPECT_EQ(CauseOf([&] { missing.Open(""); }), 2);
    // None of the failed opens may leave the object holding a file.
    EXPECT_FALSE(missing.IsOpen());
}

TEST(TTOutFile, OpenKeepsContentsCreatesAndCuts) {
    ScratchDir dir;
    Bytes data = qeltest::RandomBytes(1000);
    qeltest::WriteFile(dir / "f.bin", data);
    {
        TTOutFile f;
        f.Open(S(dir / "f.bin").c_str());
        // Opening an existing file does not cut it. Writing begins at 0, so the ten new bytes
        // replace the first ten and the other 990 survive.
        EXPECT_EQ(f.GetPosition(), 0u);
        const Bytes ten(10, 0xAB);
        EXPECT_EQ(f.Write(ten.data(), 10), 10u);
        EXPECT_EQ(f.Write(ten.data(), 0), 0u);
        f.Flush();
    }
    for (int i = 0; i < 10; i++) data[i] = 0xAB;
    EXPECT_EQ(qeltest::ReadFile(dir / "f.bin"), data);

    {
        TTOutFile f;
        f.Open(S(dir / "new.bin").c_str());  // created
        const Bytes three = {1, 2, 3};
        f.Write(three.data(), 3);
        EXPECT_EQ(f.GetSize(), 3u);
        EXPECT_EQ(f.GetPosition(), 3u);
        // The cut drops the 2 and 3 written before. Growing to 5 afterwards must give zeros in
        // their place, not bring the old bytes back.
        f.SetSize(1);
        EXPECT_EQ(f.GetSize(), 1u);
        f.SetSize(5);  // extends with zeros
    }
    EXPECT_EQ(qeltest::ReadFile(dir / "new.bin"), Bytes({1, 0, 0, 0, 0}));

    TTOutFile bad;
    EXPECT_EQ(CauseOf([&] { bad.Open(S(dir / "no" / "x").c_str()); }), 2);
    EXPECT_EQ(CauseOf([&] { bad.Open(S(dir.path()).c_str()); }), 5);
    const uint8_t b = 0;
    EXPECT_EQ(CauseOf([&] { bad.Write(&b, 1); }), 2);  // no file open: invalid handle
}

TEST(TTOutFile, BackslashesNameSubdirectories) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "a" / "b");
    // On a POSIX system a backslash is an ordinary character in a name. Unless the stream turned
    // it into a separator, a single oddly named file would appear and the read below would find
    // nothing in a/b.
    std::string name = S(dir.path()) + "\\a\\b\\c.txt";
    {
        TTOutFile f;
        f.Open(name.c_str());
        f.Write(reinterpret_cast<const uint8_t*>("hi"), 2);
    }
    EXPECT_EQ(qeltest::ReadFile(dir / "a" / "b" / "c.txt"), Bytes({'h', 'i'}));
}

TEST(Files, SecondOpenOfAnOpenFileIsASharingViolation) {
    ScratchDir dir;
    qeltest::WriteFile(dir / "f", std::string("x"));
    const std::string name = S(dir / "f");
    // Even two readers exclude each other: while first holds the file, a reader, a writer and a
    // checksumming stream are all refused with cause 11. The refused reader and writer stay
    // usable, as their later opens show.
    TTInFile first;
    first.Open(name.c_str());
    TTInFile reader;
    TTOutFile writer;
    EXPECT_EQ(CauseOf([&] { reader.Open(name.c_str()); }), 11);
    EXPECT_EQ(CauseOf([&] { writer.Open(name.c_str()); }), 11);
    EXPECT_EQ(CauseOf([&] { TTFileCrcInStream s(name.c_str()); }), 11);
    first.Close();
    reader.Open(name.c_str());  // free again once closed
    // Needed before the writer's open, which would otherwise meet the same refusal.
    reader.Close();
    writer.Open(name.c_str());
}

TEST(CrcStreams, ChecksumWhatPassesAndRefuseAShrunkFile) {
    ScratchDir dir;
    const Bytes data = qeltest::TextBytes(3000);
    qeltest::WriteFile(dir / "in.txt", data);
    TTCrc32 expected;
    expected.Update(data.data(), static_cast<uint32_t>(data.size()));

    TTFileCrcInStream in(S(dir / "in.txt").c_str());
    Bytes got(data.size());
    // The checksum must not depend on how the data is split: 1000 and then 2000 bytes give the
    // same digest as one Update over 3000.
    in.Read(got.data(), 1000);
    in.Read(got.data() + 1000, 2000);
    EXPECT_EQ(got, data);
    EXPECT_EQ(in.GetCrc(), expected.GetDigest());
    // Rewind restarts the checksum along with the position; otherwise the second digest would
    // cover 6000 bytes.
    in.Rewind();
    in.Read(got.data(), 3000);
    EXPECT_EQ(in.GetCrc(), expected.GetDigest());

    // Asking for more than the file delivers (it was cut after being
    // listed) raises "endOfFile" instead of archiving filler.
    in.Rewind();
    // Leaves 10 of the 3000 bytes, so the request for 20 comes up short. TTInFile would return the
    // smaller count; this stream raises cause 14.
    in.Read(got.data(), 2990);
    uint8_t more[20];
    EXPECT_EQ(CauseOf([&] { in.Read(more, 20); }), 14);

    {
        TTFileCrcOutStream out(S(dir / "out.txt").c_str());
        out.Write(data.data(), 1500);
        out.Write(data.data() + 1500, 1500);
        EXPECT_EQ(out.GetCrc(), expected.GetDigest());
    }
    EXPECT_EQ(qeltest::ReadFile(dir / "out.txt"), data);

    TTNullCrcOutStream null;
    null.Write(data.data(), 3000);
    EXPECT_EQ(null.GetCrc(), expected.GetDigest());
    null.ResetCrc();
    // The CRC-32 of no data is 0, so a reset stream equals one that has seen nothing.
    EXPECT_EQ(null.GetCrc(), 0u);

    EXPECT_EQ(CauseOf([&] { TTFileCrcInStream s(S(dir / "missing").c_str()); }), 2);
}
