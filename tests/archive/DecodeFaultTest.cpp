// Decoding through every method's chain when the output fails, and when the
// coded data is damaged: the failure comes out as the exception it is, the
// process never ends in terminate or a crash, and no chain hands over more
// bytes than the item holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/MethodCoders.h"
#include "archive/Operations.h"
#include "archive/ArchiveSettings.h"
#include "core/Exceptions.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

using namespace qeltest;

namespace {

struct QuietProgress : TTProgressCallback {
    void StartItem(const char*) override {}
    void BeginProgress(uint32_t) override {}
    void Progress(uint32_t) override {}
    void EndItem(uint32_t) override {}
    uint32_t ProgressStep(uint32_t) override { return 50000; }
};

// Collects what it is given; the write with index failAt (if any) fails as a
// full disk does.
struct DiskOutStream : TTOutStream {
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        if (size == 0) return 0;
        if (static_cast<int>(writes) == failAt) throw TTFileException(13);
        ++writes;
        data.insert(data.end(), buffer, buffer + size);
        return size;
    }
    Bytes data;
    uint32_t writes = 0;
    int failAt = -1;
};

const uint32_t kMethods[] = {0, 1, 2, 3, 4, 5, 6, 9};

// A mix every method codes: text, records, a run, calls for the x86 filter.
Bytes Sample() {
    Bytes b = TextBytes(90000, 3);
    const Bytes records = BinaryBytes(60000, 4);
    b.insert(b.end(), records.begin(), records.end());
    for (uint32_t i = 0; i < 2000; ++i) {
        b.push_back(0xE8);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>((i * 37) >> (8 * k)));
    }
    const Bytes run = RunBytes(5000, 7);
    b.insert(b.end(), run.begin(), run.end());
    return b;
}

struct Packed {
    Bytes bytes;
    uint16_t param;
};

Packed Encode(uint32_t method, const Bytes& input) {
    // A small dictionary makes the LZ window flush often, so a failure can
    // be placed at a first, a middle and a last write.
    ArchiveSettings settings;
    settings.dictionarySizeKb = 8;
    MemoryInStream in(input);
    MemoryOutStream out;
    CandidateRing ring;
    EncodeWithMethod(method, in, static_cast<uint32_t>(input.size()), out, nullptr, ring, settings);
    return {out.data, MethodParamFor(method, settings)};
}

int32_t Decode(uint32_t method, const Packed& packed, uint32_t size, TTOutStream& out) {
    MemoryInStream in(packed.bytes);
    QuietProgress progress;
    return DecodeWithMethod(method, packed.param, static_cast<uint32_t>(packed.bytes.size()), size, in, out,
                            progress);
}

}  // namespace

TEST(DecodeFaults, AFailingWriteComesOutAsTheFileErrorAtTheFirstMiddleAndLastWrite) {
    const Bytes input = Sample();
    const uint32_t size = static_cast<uint32_t>(input.size());
    for (uint32_t method : kMethods) {
        SCOPED_TRACE("method " + std::to_string(method));
        const Packed packed = Encode(method, input);
        DiskOutStream whole;
        ASSERT_EQ(Decode(method, packed, size, whole), 0);
        ASSERT_EQ(whole.data, input);
        ASSERT_GE(whole.writes, 3u);
        for (uint32_t failAt : {0u, whole.writes / 2, whole.writes - 1}) {
            SCOPED_TRACE("failing write " + std::to_string(failAt) + " of " + std::to_string(whole.writes));
            DiskOutStream out;
            out.failAt = static_cast<int>(failAt);
            int cause = -1;
            try {
                Decode(method, packed, size, out);
            } catch (const TTFileException& e) {
                cause = e.cause;
            }
            EXPECT_EQ(cause, 13);
            EXPECT_EQ(out.writes, failAt);
        }
    }
}

TEST(DecodeFaults, NoChainHandsOverMoreThanTheDeclaredSize) {
    // A run codes as a literal and matches of up to 252 bytes, so a declared
    // size inside a match makes the LZ chains produce more than it, which
    // is damage; the others stop at the size by themselves.
    const Bytes input = RunBytes(3000, 'q');
    for (uint32_t method : kMethods) {
        SCOPED_TRACE("method " + std::to_string(method));
        const Packed packed = Encode(method, input);
        for (uint32_t declared : {1u, 100u, 2999u}) {
            DiskOutStream out;
            bool damaged = false;
            try {
                Decode(method, packed, declared, out);
            } catch (const TTDamagedDataException&) {
                damaged = true;
            }
            EXPECT_EQ(out.data.size(), declared) << declared;
            // Method 4's plane filter drops the surplus itself.
            if (IsLzMethod(method) && method != 4 && declared == 100) EXPECT_TRUE(damaged);
        }
    }
}
