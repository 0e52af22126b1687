// Sound, bitmap, plane and x86 filters: the fixed vectors of each transform,
// the chunk and plane boundaries, and round trips through both sides with
// reads and writes cut at awkward places.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "methods/BitmapFilter.h"
#include "methods/PlaneFilter.h"
#include "methods/SoundFilter.h"
#include "methods/X86Filter.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

using qeltest::Bytes;
using qeltest::MemoryInStream;
using qeltest::MemoryOutStream;

namespace {

enum class Filter { Sound, Bitmap, Plane, X86 };

// Reads size bytes through the compressing filter in pieces of `piece` bytes.
Bytes Forward(Filter f, const Bytes& input, uint32_t piece = 4096) {
    MemoryInStream source(input);
    const uint32_t size = static_cast<uint32_t>(input.size());
    std::unique_ptr<TTInStream> filter;
    switch (f) {
    case Filter::Sound: filter = std::make_unique<TTSoundInFilter>(&source); break;
    case Filter::Bitmap: filter = std::make_unique<TTBitmapInFilter>(&source); break;
    case Filter::Plane: filter = std::make_unique<TTPlaneInFilter>(&source, size); break;
    case Filter::X86: filter = std::make_unique<TTX86InFilter>(&source, size); break;
    }
    Bytes out(input.size());
    for (uint32_t done = 0; done < size;) {
        uint32_t n = std::min(piece, size - done);
        filter->Read(out.data() + done, n);
        done += n;
    }
    return out;
}

// Writes the transformed bytes through the expanding filter in pieces and
// returns what reached the sink once the filter is gone.
Bytes Backward(Filter f, const Bytes& transformed, uint32_t piece = 4096,
               MemoryOutStream* sinkOut = nullptr) {
    MemoryOutStream local;
    MemoryOutStream& sink = sinkOut ? *sinkOut : local;
    const uint32_t size = static_cast<uint32_t>(transformed.size());
    {
        std::unique_ptr<TTOutStream> filter;
        switch (f) {
        case Filter::Sound: filter = std::make_unique<TTSoundOutFilter>(&sink); break;
        case Filter::Bitmap: filter = std::make_unique<TTBitmapOutFilter>(&sink); break;
        case Filter::Plane: filter = std::make_unique<TTPlaneOutFilter>(&sink, size); break;
        case Filter::X86: filter = std::make_unique<TTX86OutFilter>(&sink, size); break;
        }
        for (uint32_t done = 0; done < size;) {
            uint32_t n = std::min(piece, size - done);
            filter->Write(transformed.data() + done, n);
            done += n;
        }
    }
    return sink.data;
}

// Binary data with plenty of call bytes, some at the very end.
Bytes CodeLikeBytes(size_t n, uint32_t seed) {
    Bytes b = qeltest::BinaryBytes(n, seed);
    for (size_t i = 0; i < n; i += 37) b[i] = 0xE8;
    for (size_t i = n > 6 ? n - 6 : 0; i < n; ++i) b[i] = 0xE8;
    return b;
}

}  // namespace

TEST(SoundFilter, DeliversDifferencesAndRestoresThem) {
    const Bytes samples = {10, 12, 9};
    const Bytes diffs = Forward(Filter::Sound, samples);
    EXPECT_EQ(diffs, (Bytes{10, 2, 253}));
    EXPECT_EQ(Backward(Filter::Sound, diffs, 1), samples);
}

TEST(SoundFilter, OutputGoesOutInBlocksWithinEachWrite) {
    const Bytes input = qeltest::RandomBytes(kBlockSize + 5, 3);
    MemoryOutStream sink;
    EXPECT_EQ(Backward(Filter::Sound, Forward(Filter::Sound, input), kBlockSize + 5, &sink), input);
    EXPECT_EQ(sink.writes, (std::vector<uint32_t>{kBlockSize, 5}));
}

TEST(BitmapFilter, PredictsFromPreviousPixelAndComponentChanges) {
    const Bytes pixels = {10, 20, 30, 12, 25, 31};
    ColorPredictor predictor;
    std::vector<int> predictions;
    for (uint8_t x : pixels) {
        predictions.push_back(predictor.Predict());
        predictor.Record(x);
    }
    EXPECT_EQ(predictions, (std::vector<int>{0, 10, 20, 10, 22, 35}));

    const Bytes residuals = Forward(Filter::Bitmap, pixels, 4);
    EXPECT_EQ(residuals, (Bytes{10, 10, 10, 2, 3, 252}));
    EXPECT_EQ(Backward(Filter::Bitmap, residuals, 5), pixels);
}

TEST(PlaneFilter, SevenBytesGoPlaneByPlane) {
    const Bytes item = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    const Bytes planes = Forward(Filter::Plane, item, 1);
    EXPECT_EQ(planes, (Bytes{0xA0, 0xA3, 0xA6, 0xA1, 0xA4, 0xA2, 0xA5}));

    // The chunk goes out in one Write as soon as its last byte arrives.
    MemoryOutStream sink;
    {
        TTPlaneOutFilter out(&sink, 7);
        out.Write(planes.data(), 6);
        EXPECT_TRUE(sink.writes.empty());
        out.Write(planes.data() + 6, 1);
        EXPECT_EQ(sink.writes, (std::vector<uint32_t>{7}));
    }
    EXPECT_EQ(sink.data, item);
}

TEST(PlaneFilter, TinyItemsSkipEmptyPlanes) {
    for (Bytes item : {Bytes{}, Bytes{7}, Bytes{7, 8}, Bytes{7, 8, 9}}) {
        SCOPED_TRACE(item.size());
        MemoryInStream source(item);
        TTPlaneInFilter in(&source, static_cast<uint32_t>(item.size()));
        Bytes planes(item.size());
        for (auto& b : planes) in.Read(&b, 1);  // one byte at a time crosses every plane switch
        EXPECT_EQ(planes, item);  // up to three bytes the order is unchanged
        EXPECT_EQ(source.pos, item.size());

        MemoryOutStream sink;
        {
            TTPlaneOutFilter out(&sink, static_cast<uint32_t>(item.size()));
            for (uint8_t b : planes) out.Write(&b, 1);
            // Written at the last byte, not left for the destructor.
            EXPECT_EQ(sink.data, item);
        }
        if (item.empty()) EXPECT_TRUE(sink.writes.empty());
        else EXPECT_EQ(sink.writes, (std::vector<uint32_t>{static_cast<uint32_t>(item.size())}));
    }
}

TEST(PlaneFilter, LastChunkOfOneByte) {
    const Bytes item = qeltest::RandomBytes(kPlaneChunkSize + 1, 9);
    MemoryInStream source(item);
    Bytes planes(item.size());
    {
        TTPlaneInFilter in(&source, static_cast<uint32_t>(item.size()));
        EXPECT_EQ(source.reads, (std::vector<uint32_t>{kPlaneChunkSize}));  // first chunk at construction
        in.Read(planes.data(), kPlaneChunkSize);
        EXPECT_EQ(source.reads.size(), 1u);  // no read ahead of need
        in.Read(planes.data() + kPlaneChunkSize, 1);
        EXPECT_EQ(source.reads, (std::vector<uint32_t>{kPlaneChunkSize, 1}));
    }
    EXPECT_EQ(planes[0], item[0]);
    EXPECT_EQ(planes[1], item[3]);
    EXPECT_EQ(planes[300000], item[1]);
    EXPECT_EQ(planes[600000], item[2]);
    EXPECT_EQ(planes[899999], item[899999]);
    EXPECT_EQ(planes[900000], item[900000]);

    MemoryOutStream sink;
    EXPECT_EQ(Backward(Filter::Plane, planes, 65536, &sink), item);
    EXPECT_EQ(sink.writes, (std::vector<uint32_t>{kPlaneChunkSize, 1}));
}

TEST(PlaneFilter, BytesBeyondTheItemAreIgnored) {
    // A damaged stream may deliver too much; the filter keeps to the item.
    const Bytes item = {1, 2, 3, 4};
    MemoryOutStream sink;
    {
        TTPlaneOutFilter out(&sink, 4);
        const Bytes planes = {1, 4, 2, 3, 9, 9, 9, 9, 9, 9, 9};
        out.Write(planes.data(), static_cast<uint32_t>(planes.size()));
    }
    EXPECT_EQ(sink.data, item);
}

TEST(X86Filter, CallOperandsBecomeAbsolute) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    Bytes atTen(20, 0x90);
    atTen[10] = 0xE8;
    atTen[11] = atTen[12] = atTen[13] = atTen[14] = 0;
    Bytes atTenOut = atTen;
    atTenOut[11] = 0x0F;
    const Case cases[] = {
        {"call at 0", {0xE8, 0, 0, 0, 0}, {0xE8, 5, 0, 0, 0}},
        {"call at 10", atTen, atTenOut},
        {"operand -1", {0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0x90}, {0xE8, 4, 0, 0, 0, 0x90}},
        {"E8 in operand", {0xE8, 0xE8, 0, 0, 0, 0x90}, {0xE8, 0xED, 0, 0, 0, 0x90}},
        {"E8 in last four", {0x90, 0x90, 0xE8, 1, 2, 3}, {0x90, 0x90, 0xE8, 1, 2, 3}},
        {"E8 last byte", {0x90, 0xE8}, {0x90, 0xE8}},
        {"no call", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Forward(Filter::X86, c.input, 1), c.expected);
        EXPECT_EQ(Forward(Filter::X86, c.input, 64), c.expected);
        EXPECT_EQ(Backward(Filter::X86, c.expected, 1), c.input);
        EXPECT_EQ(Backward(Filter::X86, c.expected, 3), c.input);
    }
}

TEST(X86Filter, NothingIsHeldBackAfterTheLastByte) {
    const Bytes input = CodeLikeBytes(1000, 4);
    const Bytes filtered = Forward(Filter::X86, input);
    MemoryOutStream sink;
    TTX86OutFilter out(&sink, 1000);
    out.Write(filtered.data(), 1000);
    EXPECT_EQ(sink.data, input);
}

TEST(X86Filter, OperandCutShortIsKeptAsItCame) {
    // Fewer bytes than the item's size (a run that failed): the gathered
    // operand bytes still reach the sink, unchanged, when the filter goes.
    MemoryOutStream sink;
    {
        TTX86OutFilter out(&sink, 10);
        const Bytes part = {0x90, 0xE8, 0x01, 0x02};
        out.Write(part.data(), 4);
        EXPECT_EQ(sink.data, (Bytes{0x90, 0xE8}));  // everything but the open operand
    }
    EXPECT_EQ(sink.data, (Bytes{0x90, 0xE8, 0x01, 0x02}));
}

TEST(Filters, RoundTripAcrossBlockAndChunkSizes) {
    const Filter filters[] = {Filter::Sound, Filter::Bitmap, Filter::Plane, Filter::X86};
    const uint32_t sizes[] = {61439, 61440, 61441, 899999, 900000, 900001};
    for (uint32_t size : sizes) {
        const Bytes input = CodeLikeBytes(size, size);
        for (Filter f : filters) {
            SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(f) << " size " << size);
            // Odd piece sizes put reads and writes across every boundary.
            const Bytes transformed = Forward(f, input, 7919);
            EXPECT_NE(transformed, input);
            EXPECT_EQ(Backward(f, transformed, 65521), input);
            EXPECT_EQ(Backward(f, transformed, kBlockSize), input);
        }
    }
}
