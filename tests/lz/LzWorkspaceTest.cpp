// Coders that borrow their big blocks from a workspace code exactly what
// coders with blocks of their own code, whatever an earlier coder left in
// the blocks: here every block is overwritten with a pattern before each
// coder, and inputs of very different sizes follow one another.
#include <gtest/gtest.h>

#include "lz/LzWorkspace.h"
#include "tests/lz/LzTestUtil.h"

namespace {

using lztest::Bytes;
using lztest::Settings;

Bytes CompressIn(LzWorkspace& space, const Bytes& data, const Settings& s) {
    qeltest::MemoryInStream in(data);
    qeltest::MemoryOutStream out;
    {
        CandidateRing ring;
        TTLZEncoder encoder(&in, static_cast<uint32_t>(data.size()), &out, lztest::Modes(s), ring, &space);
        encoder.target = static_cast<uint32_t>(data.size());
        encoder.Code();
    }
    return out.data;
}

Bytes ExpandIn(LzWorkspace& space, const Bytes& packed, uint32_t size, uint32_t kilobytes) {
    qeltest::MemoryInStream in(packed);
    qeltest::MemoryOutStream out;
    {
        TTLZDecoder decoder(&out, &in, static_cast<uint32_t>(packed.size()), kilobytes, 0, &space);
        decoder.target = size;
        decoder.Code();
        decoder.Finish();
    }
    return out.data;
}

}  // namespace

TEST(LzWorkspace, BorrowedBlocksCodeWhatOwnBlocksCode) {
    // Big, tiny, empty, mid-sized and past the 2 KB dictionary's ring, in an
    // order where each input meets blocks a larger or different one used.
    const Bytes big = qeltest::TextBytes(90000, 4);
    Bytes repeats = qeltest::BinaryBytes(3000, 5);
    repeats.insert(repeats.end(), repeats.begin(), repeats.begin() + 2500);
    const std::vector<Bytes> inputs = {big,
                                       qeltest::TextBytes(40, 6),
                                       Bytes{},
                                       qeltest::RunBytes(700, 'q'),
                                       repeats,
                                       Bytes{'x'},
                                       qeltest::RandomBytes(70000, 7),
                                       qeltest::TextBytes(2000, 8)};
    const Settings settings[] = {
        {1024, false, 2, false}, {1024, false, 2, true}, {1024, true, 2, false}, {16, false, 4, false}, {2, true, 3, false},
        {2, false, 2, true},
    };
    for (const Settings& s : settings) {
        SCOPED_TRACE(testing::Message() << s.kilobytes << " KB" << (s.quick ? " quick" : "") << (s.maximize ? " maximize" : ""));
        LzWorkspace encoding, decoding;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const Bytes own = lztest::Compress(inputs[i], s);
            encoding.Fill(0xA5);
            EXPECT_TRUE(CompressIn(encoding, inputs[i], s) == own) << "input " << i;
            // The trie leaves no presence bit behind for the next one.
            EXPECT_TRUE(encoding.IsZero(LzWorkspace::TriePresent)) << "input " << i;
            decoding.Fill(0x5A);
            EXPECT_TRUE(ExpandIn(decoding, own, static_cast<uint32_t>(inputs[i].size()), s.kilobytes) == inputs[i])
                << "input " << i;
        }
    }
}
