// Extraction through the binary when the disk fills up, and of crafted items
// whose data decodes to more than they declare: a file error or "CRC error"
// with its exit code, never a crash, and never more bytes than declared.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
using namespace qelstd;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Text, records and x86 calls: every method codes it, in several writes.
Bytes Sample() {
    Bytes b = TextBytes(120000, 5);
    const Bytes records = BinaryBytes(60000, 6);
    b.insert(b.end(), records.begin(), records.end());
    for (uint32_t i = 0; i < 3000; ++i) {
        b.push_back(0xE8);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>((i * 41) >> (8 * k)));
    }
    return b;
}

}  // namespace

// Every write of the extracted file, from the first to the last, failing as
// a full disk does: exit 33 "diskFull" for every method, standard and solid.
TEST(ExtractionFaults, AFullDiskIsAFileErrorForEveryMethodAtEveryWrite) {
    ScratchDir dir;
    fs::create_directories(dir / "in");
    WriteFile(dir / "in" / "data.bin", Sample());
    for (const char* method : {"-m0", "-m1", "-m2", "-m3", "-m4", "-m5", "-m6", "-m9"}) {
        for (bool solid : {false, true}) {
            SCOPED_TRACE(std::string(method) + (solid ? " solid" : ""));
            fs::remove(dir / "arc.qel");
            std::vector<std::string> add = {"a", method, "-md8", "../arc", "data.bin"};
            if (solid) add.insert(add.begin() + 1, "-s");
            ASSERT_EQ(RunQel(add, dir / "in").exitCode, 0);
            int fired = 0;
            for (int n = 1; n < 40; ++n) {
                SCOPED_TRACE("write:" + std::to_string(n));
                fs::remove_all(dir / "out");
                fs::create_directories(dir / "out");
                const RunResult r =
                    RunQelWithEnvironment({"x", "-y", "../arc"}, dir / "out", {"QEL_TEST_FAIL=write:" + std::to_string(n)});
                EXPECT_FALSE(r.signalled) << r.out;
                if (!Contains(r.out, "QEL_TEST_FAIL: write")) {
                    EXPECT_EQ(r.exitCode, 0) << r.out;
                    EXPECT_EQ(ReadFile(dir / "out" / "data.bin"), ReadFile(dir / "in" / "data.bin"));
                    break;
                }
                ++fired;
                EXPECT_EQ(r.exitCode, 33) << r.out;
                EXPECT_TRUE(Contains(r.out, "File Error: diskFull")) << r.out;
            }
            EXPECT_GE(fired, 3);
        }
    }
}

// An LZ item whose declared size ends inside its last match: the output
// holds at most the declared bytes and the run reports "CRC error".
TEST(ExtractionFaults, AnItemDecodingPastItsDeclaredSizeStopsThere) {
    ScratchDir dir;
    WriteFile(dir / "run.txt", RunBytes(3722, 'z'));
    for (const char* method : {"-m2", "-m3", "-m9"}) {
        SCOPED_TRACE(method);
        fs::remove(dir / "arc.qel");
        ASSERT_EQ(RunQel({"a", method, "arc", "run.txt"}, dir.path()).exitCode, 0);
        Bytes a = ReadFile(dir / "arc.qel");
        const size_t item = ItemOffsets(a).at(0);
        ASSERT_EQ(a[item + kMethod], method[2] - '0');
        Put(a, item + kOriginal, 3721, 4);
        FixHeaderCrc(a, item);
        WriteFile(dir / "arc.qel", a);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        const RunResult r = RunQel({"x", "-y", "../arc"}, dir / "out");
        EXPECT_EQ(r.exitCode, 4) << r.out;
        EXPECT_TRUE(Contains(r.out, "CRC error")) << r.out;
        EXPECT_EQ(fs::file_size(dir / "out" / "run.txt"), 3721u);
    }
}
