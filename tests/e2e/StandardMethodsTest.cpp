// Every method and the switches that steer compression, through the binary:
// each combination round-trips byte for byte, records its method and
// parameter, and never stores an item larger than its file; passwords.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
using namespace qelstd;
namespace fs = std::filesystem;

namespace {

// The values run from 38 to 222 (128 - 90 up to 128 + 90 + 4), so the cast never wraps and the
// wave stays smooth. The last term adds a small ripple of 0 to 4.
Bytes SoundBytes(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(128 + 90 * std::sin(static_cast<double>(i) / 9.0) + (i * 7 % 5));
    return b;
}

// 24-bit pixels with smooth colour gradients.
Bytes BitmapBytes(size_t width, size_t height) {
    // With 80 by 60 pixels the largest values are 158, 177 and 138, so no colour wraps round
    // within the picture. A width above 128 would break the first gradient.
    Bytes b;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            b.push_back(static_cast<uint8_t>(x * 2));
            b.push_back(static_cast<uint8_t>(y * 3));
            b.push_back(static_cast<uint8_t>(x + y));
        }
    return b;
}

// Code-like bytes with many near calls to a few routines.
Bytes X86Bytes(size_t n) {
    Bytes b = BinaryBytes(n, 5);
    // The five bytes of a call fit because i + 5 stays below n, and with steps of 23 two calls
    // never overlap.
    for (size_t i = 0; i + 5 < n; i += 23) {
        // The remainder picks 4096, 8192 or 12288, so the same few targets come back throughout
        // the data.
        uint32_t target = 4096 * static_cast<uint32_t>(i % 3 + 1);
        // A near call counts from the end of its five bytes. At i = 0 the target 4096 gives 4091,
        // stored as FB 0F 00 00. For a target that lies behind, the unsigned subtraction wraps to
        // the two's complement value that the instruction uses. The same target gives another
        // number at each place, which hides the repetition from plain matching.
        uint32_t rel = target - static_cast<uint32_t>(i + 5);
        b[i] = 0xE8;
        for (int k = 0; k < 4; ++k) b[i + 1 + k] = static_cast<uint8_t>(rel >> (8 * k));
    }
    return b;
}

// Built on the first call and then shared, so the tests compare against the same bytes that the
// fixture wrote to disk. The random file and the empty one are there because neither can be made
// smaller.
const std::map<std::string, Bytes>& Inputs() {
    static const std::map<std::string, Bytes> inputs = {
        {"text.txt", TextBytes(24000, 11)}, {"sound.raw", SoundBytes(16000)},
        {"image.bmp", BitmapBytes(80, 60)}, {"code.exe", X86Bytes(16000)},
        {"noise.bin", RandomBytes(6000, 12)}, {"empty", Bytes{}},
    };
    return inputs;
}

struct StoredItem {
    uint8_t method;
    uint16_t param;
    uint32_t packed, original;
    bool garbled;
};

// Two items of one name would fall together into one entry, so the callers' count of items also
// catches a file that was added twice.
std::map<std::string, StoredItem> ItemsOf(const Bytes& a) {
    std::map<std::string, StoredItem> items;
    for (size_t at : ItemOffsets(a))
        items[ItemName(a, at)] = {a[at + kMethod], static_cast<uint16_t>(Get(a, at + kParam, 2)),
                                  Get(a, at + kPacked, 4), Get(a, at + kOriginal, 4),
                                  (a[at + kFlags] & 1) != 0};
    return items;
}

// The parameter belongs to the method that was recorded, not to the one asked for. With -m5 -mu32
// -md8 an item of method 5 carries 32, but one that fell back to method 2 carries 8, and one of
// method 1 or 0 carries 0.
uint16_t ExpectedParam(uint8_t method, uint16_t dictionary, uint16_t memory) {
    if (method == 2 || method == 3 || method == 4 || method == 9) return dictionary;
    return method == 5 ? memory : 0;
}

// The inputs have a directory of their own and archives are written one level above it, so a run
// that adds the whole directory never meets an earlier archive.
class StandardMethods : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "in");
        for (const auto& [name, data] : Inputs()) WriteFile(dir / "in" / name, data);
    }
    ScratchDir dir;
};

}  // namespace

TEST_F(StandardMethods, EverySwitchCombinationRoundTrips) {
    // An item may end with the method asked for or with one of its fallbacks, and under -mg with
    // whatever the guess may choose. The last member is filled in just for inputs on which the
    // method has to win; left empty, it leaves the choice to the chain.
    struct Case {
        std::vector<std::string> switches;
        std::set<uint8_t> chain;  // the methods an item may end with
        uint16_t dictionary = 1024;
        uint16_t memory = 10;
        std::map<std::string, uint8_t> expected;  // methods the inputs must get
    };
    const std::vector<Case> cases = {
        {{"-m0"}, {0}, 1024, 10, {{"text.txt", 0}}},
        {{"-m1"}, {1, 0}, 1024, 10, {{"text.txt", 1}}},
        {{"-m2"}, {2, 1, 0}, 1024, 10, {{"text.txt", 2}}},
        {{"-m3"}, {3, 2, 1, 0}, 1024, 10, {{"sound.raw", 3}}},
        {{"-m4"}, {4, 2, 1, 0}, 1024, 10, {{"image.bmp", 4}}},
        {{"-m5"}, {5, 2, 1, 0}, 1024, 10, {{"text.txt", 5}}},
        {{"-m6"}, {6, 2, 1, 0}, 1024, 10, {{"sound.raw", 6}}},
        {{"-m9"}, {9, 2, 1, 0}, 1024, 10, {{"code.exe", 9}}},
        {{}, {2, 1, 0}, 1024, 10, {{"text.txt", 2}}},
        {{"-mg"}, {2, 5, 9, 0}, 1024, 10, {}},
        {{"-m0", "-mg"}, {2, 5, 9, 0}, 1024, 10, {}},
        {{"-mq"}, {2, 1, 0}, 1024, 10, {{"text.txt", 2}}},
        {{"-mx"}, {2, 1, 0}, 1024, 10, {{"text.txt", 2}}},
        {{"-m3", "-mq", "-md16"}, {3, 2, 1, 0}, 16, 10, {{"sound.raw", 3}}},
        {{"-m4", "-mx", "-md64"}, {4, 2, 1, 0}, 64, 10, {{"image.bmp", 4}}},
        {{"-m9", "-mx", "-md128"}, {9, 2, 1, 0}, 128, 10, {}},
        {{"-md2"}, {2, 1, 0}, 2, 10, {{"text.txt", 2}}},
        {{"-md4"}, {2, 1, 0}, 4, 10, {}},
        {{"-md8", "-mq"}, {2, 1, 0}, 8, 10, {}},
        {{"-md256"}, {2, 1, 0}, 256, 10, {}},
        {{"-md512"}, {2, 1, 0}, 512, 10, {}},
        {{"-md1024"}, {2, 1, 0}, 1024, 10, {}},
        {{"-m5", "-mu4"}, {5, 2, 1, 0}, 1024, 4, {{"text.txt", 5}}},
        {{"-m5", "-mu10"}, {5, 2, 1, 0}, 1024, 10, {{"text.txt", 5}}},
        {{"-m5", "-mu16"}, {5, 2, 1, 0}, 1024, 16, {{"text.txt", 5}}},
        {{"-m5", "-mu32", "-md8"}, {5, 2, 1, 0}, 8, 32, {{"text.txt", 5}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A number of its own gives each case a new archive and a new output directory, so nothing
        // is updated and no overwrite question comes up.
        const std::string archive = "arc" + std::to_string(n++);
        std::vector<std::string> args = {"a"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        args.push_back("../" + archive);
        std::string label;
        for (const std::string& s : c.switches) label += s + " ";

        RunResult r = RunQel(args, dir / "in");
        ASSERT_EQ(r.exitCode, 0) << label << r.out;
        Bytes a = ReadFile(dir / (archive + ".qel"));
        std::map<std::string, StoredItem> items = ItemsOf(a);
        // Has to hold before the lookups by name below, because looking up a missing name in the
        // map would add an entry of zeros.
        ASSERT_EQ(items.size(), Inputs().size()) << label;
        for (const auto& [name, item] : items) {
            EXPECT_TRUE(c.chain.count(item.method)) << label << name << " method " << int(item.method);
            EXPECT_EQ(item.param, ExpectedParam(item.method, c.dictionary, c.memory)) << label << name;
            EXPECT_LE(item.packed, item.original) << label << name;
            // Compression is kept only if it saves at least one byte; a result of equal size gives
            // way to storing.
            if (item.method != 0) EXPECT_LT(item.packed, item.original) << label << name;
        }
        for (const auto& [name, method] : c.expected)
            EXPECT_EQ(items[name].method, method) << label << name;
        // Nothing can be smaller than 0 bytes, so the empty file ends as stored whatever the
        // switches say.
        EXPECT_EQ(items["empty"].method, 0) << label;
        EXPECT_EQ(items["empty"].packed, 0u) << label;
        EXPECT_EQ(items["noise.bin"].method, 0) << label;

        r = RunQel({"t", archive}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << label << r.out;
        const fs::path out = dir / ("out" + archive);
        fs::create_directories(out);
        r = RunQel({"e", "-o" + out.filename().string(), archive}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << label << r.out;
        for (const auto& [name, data] : Inputs()) EXPECT_EQ(ReadFile(out / name), data) << label << name;
    }
}

TEST_F(StandardMethods, IncompressibleDataFallsBackToStoreWithOneAttemptPerMethod) {
    const Bytes noise = Inputs().at("noise.bin");
    struct Case {
        std::vector<std::string> switches;
        size_t attempts;  // each attempt ends its progress at 100%
    } cases[] = {
        {{}, 3},           // 2, 1, then stored
        {{"-m9"}, 4},      // 9, 2, 1, 0
        {{"-m0"}, 1},      // stored at once
        {{"-mg"}, 1},      // the guess finds nothing better than storing
        {{"-m5", "-mg"}, 1},
    };
    for (const Case& c : cases) {
        // Starting without an archive keeps the layout checked below: a single item at offset 8.
        fs::remove(dir / "arc.qel");
        std::vector<std::string> args = {"a"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        args.insert(args.end(), {"../arc", "NOISE.BIN"});
        // The running percentage shows only on a terminal.
        RunResult r = RunQel(args, dir / "in", "", Streams::Terminal);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        size_t attempts = 0;
        // The raw output is searched because Lines would remove these percentages. The backspaces
        // tell a running percentage from the final one in the columns.
        for (size_t p = r.out.find("100%\b\b\b\b"); p != std::string::npos; p = r.out.find("100%\b\b\b\b", p + 1))
            ++attempts;
        EXPECT_EQ(attempts, c.attempts) << (c.switches.empty() ? "" : c.switches[0]) << r.out;

        Bytes a = ReadFile(dir / "arc.qel");
        // 8 + 56 + 9 for the name + 6000 of data make 6073 bytes, so the failed attempts may leave
        // nothing behind in the file.
        EXPECT_EQ(a.size(), 8 + 56 + std::string("noise.bin").size() + noise.size());
        EXPECT_EQ(a[8 + kMethod], 0);
        EXPECT_EQ(PackedData(a, 8), noise);
    }
}

TEST_F(StandardMethods, PasswordGarblesEveryAttemptFromItsFirstByte) {
    const Bytes noise = Inputs().at("noise.bin");
    // Capitals, a dash and a slash have to reach the garbling unchanged, since the bytes are
    // compared with exactly this text.
    const std::string password = "Pass-w/rd";
    RunResult r = RunQel({"a", "-g" + password, "../arc"}, dir / "in");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Bytes a = ReadFile(dir / "arc.qel");
    std::map<std::string, StoredItem> items = ItemsOf(a);
    // The flag is set on the empty file too, although it has no data to garble.
    for (const auto& [name, item] : items) EXPECT_TRUE(item.garbled) << name;
    // The stored fallback of the noise was garbled afresh after two attempts.
    for (size_t at : ItemOffsets(a)) {
        if (ItemName(a, at) != "noise.bin") continue;
        Bytes packed = PackedData(a, at);
        ASSERT_EQ(packed.size(), noise.size());
        // The password has 9 characters, so byte 9 is combined with its first letter again, and 50
        // bytes cover five full rounds. A key position carried over from the earlier attempts
        // would shift the pattern and fail here.
        for (size_t i = 0; i < 50; ++i)
            EXPECT_EQ(packed[i], noise[i] ^ static_cast<uint8_t>(password[i % password.size()])) << i;
    }

    r = RunQel({"t", "-g" + password, "arc"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = RunQel({"l", "arc", "TEXT.TXT"}, dir.path());
    // Listing works without the password, since the headers are not garbled. The asterisk marks
    // the item and the 2 is its method.
    EXPECT_NE(r.out.find(" ....A *2"), std::string::npos) << r.out;

    // A wrong password or none: the first item that is not empty fails its
    // checksum, and nothing is reported as extracted.
    for (std::vector<std::string> args : {std::vector<std::string>{"t", "-gwrong", "arc", "TEXT.TXT"},
                                          std::vector<std::string>{"t", "arc", "NOISE.BIN"},
                                          std::vector<std::string>{"t", "arc", "TEXT.TXT"}}) {
        r = RunQel(args, dir.path());
        EXPECT_EQ(r.exitCode, 4) << args[1] << r.out;
        EXPECT_NE(r.out.find("CRC error"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("  Ok"), std::string::npos) << r.out;
    }

    fs::create_directories(dir / "out");
    r = RunQel({"x", "-g" + password, "-oout", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Includes the stored and the empty file, so ungarbling is checked on them as well as on
    // compressed data.
    for (const auto& [name, data] : Inputs()) EXPECT_EQ(ReadFile(dir / "out" / name), data) << name;
}
