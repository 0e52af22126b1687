// The large-table block: aligned as asked, zero-filled and writable to its
// end, for sizes on and off page boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/PageBlock.h"

TEST(PageBlock, AlignedZeroFilledAndWritable) {
    struct Case {
        size_t size;
        size_t alignment;
    };
    for (const Case& c : {Case{1, 1}, Case{4097, 64}, Case{700000, size_t{2} << 20}, Case{12 << 20, size_t{2} << 20}}) {
        SCOPED_TRACE(c.size);
        TTPageBlock block(c.size, c.alignment);
        uint8_t* data = block.Get();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % c.alignment, 0u);
        size_t nonzero = 0;
        for (size_t i = 0; i < c.size; ++i) nonzero += data[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        std::memset(data, 0xA5, c.size);
        EXPECT_EQ(data[c.size - 1], 0xA5);
    }
}
