// Golden values of the packed data: fixed generated inputs go through the
// binary under every method and the switches that change the bitstream, and
// each item's method, parameter, packed size and the CRC-32 of its packed
// bytes must equal the table below. A round trip cannot see an encoder and
// decoder that changed together, or a silent change of the bitstream; this
// table does.
//
// The expected values were taken from the program itself when the table was
// written: they pin the format against drift, they are not an independent
// check of its correctness. After a deliberate change of a bitstream, the
// failing test prints the whole table with the values it got, ready to
// paste over kGolden.
//
// Only the packed bytes are compared (not whole archives), so the files'
// times do not matter. The inputs come from raw std::mt19937 output, which
// the standard fixes, and integer arithmetic, so they are the same on every
// platform; the -m0 rows are the CRCs of the inputs themselves, so a change
// of a generator shows there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/SolidFixture.h"
#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using qeltest::Bytes;

namespace {

// Code-like bytes: structured records with a near call (E8 and a relative
// target) every 23 bytes, to a few routines, for the x86 filter.
Bytes CodeBytes(size_t n) {
    Bytes b = qeltest::BinaryBytes(n, 4);
    for (size_t i = 0; i + 5 < n; i += 23) {
        const uint32_t rel = 2048 * static_cast<uint32_t>(i % 3 + 1) - static_cast<uint32_t>(i + 5);
        b[i] = 0xE8;
        for (int k = 0; k < 4; ++k) b[i + 1 + k] = static_cast<uint8_t>(rel >> (8 * k));
    }
    return b;
}

// Six copies of one block of text, each with edits of its own: earlier
// copies agree with the current one for different lengths, beyond the
// normal match key, which is where maximize (-mx) chooses differently.
Bytes EditedCopies() {
    const Bytes block = qeltest::TextBytes(1000, 9);
    Bytes b;
    for (size_t k = 0; k < 6; ++k) {
        Bytes copy = block;
        for (size_t i = k * 37 % 97; i < copy.size(); i += 150 + k * 13) copy[i] = static_cast<uint8_t>('A' + k);
        b.insert(b.end(), copy.begin(), copy.end());
    }
    return b;
}

const std::map<std::string, Bytes>& Inputs() {
    static const std::map<std::string, Bytes> inputs = {
        {"text.txt", qeltest::TextBytes(20000, 7)}, {"records.bin", qeltest::BinaryBytes(8192, 3)},
        {"run.dat", qeltest::RunBytes(5000, 'z')},  {"noise.bin", qeltest::RandomBytes(3072, 5)},
        {"code.exe", CodeBytes(6000)},              {"edited.txt", EditedCopies()},
    };
    return inputs;
}

// The switch sets, each one archive of all the inputs. A set with -s makes a
// solid archive, whose one stream stands as the item "(stream)".
const char* const kCases[] = {
    "-m0", "-m1", "-m2", "-m2 -mq", "-m2 -mx", "-m2 -md2", "-m2 -md16", "-m3", "-m4",
    "-m5 -mu4", "-m5 -mu16", "-m6", "-m9", "-mg", "-m2 -gSecret", "-s", "-s -m5", "-s -gSecret",
};

struct Golden {
    std::string switches;
    std::string item;
    int method;
    int param;
    uint32_t packedSize;
    uint32_t packedCrc;
    bool operator==(const Golden&) const = default;
};

// switches, item, method, methodParam, packed size, CRC-32 of the packed bytes
const std::vector<Golden> kGolden = {
    {"-m0", "code.exe", 0, 0, 6000, 0xD59E9328},
    {"-m0", "edited.txt", 0, 0, 6000, 0xA03F9F5B},
    {"-m0", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m0", "records.bin", 0, 0, 8192, 0xDF56C0E4},
    {"-m0", "run.dat", 0, 0, 5000, 0xE89D912A},
    {"-m0", "text.txt", 0, 0, 20000, 0xBFAC538E},
    {"-m1", "code.exe", 1, 0, 5332, 0xD09A9D53},
    {"-m1", "edited.txt", 1, 0, 5992, 0xB635BB14},
    {"-m1", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m1", "records.bin", 1, 0, 7042, 0x43DD514B},
    {"-m1", "run.dat", 1, 0, 4776, 0x3183F373},
    {"-m1", "text.txt", 1, 0, 19955, 0xD5D6F761},
    {"-m2", "code.exe", 2, 1024, 2723, 0x49F2F332},
    {"-m2", "edited.txt", 2, 1024, 465, 0x3DF35107},
    {"-m2", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m2", "records.bin", 2, 1024, 2514, 0x98E74021},
    {"-m2", "run.dat", 2, 1024, 12, 0xC75E27C6},
    {"-m2", "text.txt", 2, 1024, 4519, 0x2E2D9AB2},
    {"-m2 -mq", "code.exe", 2, 1024, 3021, 0xE08B3E03},
    {"-m2 -mq", "edited.txt", 2, 1024, 691, 0x748CC9C8},
    {"-m2 -mq", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m2 -mq", "records.bin", 2, 1024, 3456, 0x1C6479D6},
    {"-m2 -mq", "run.dat", 2, 1024, 12, 0xC75E27C6},
    {"-m2 -mq", "text.txt", 2, 1024, 6030, 0xE43AF029},
    {"-m2 -mx", "code.exe", 2, 1024, 2723, 0x49F2F332},
    {"-m2 -mx", "edited.txt", 2, 1024, 462, 0x5933E5BC},
    {"-m2 -mx", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m2 -mx", "records.bin", 2, 1024, 2514, 0x98E74021},
    {"-m2 -mx", "run.dat", 2, 1024, 12, 0xC75E27C6},
    {"-m2 -mx", "text.txt", 2, 1024, 4519, 0x2E2D9AB2},
    {"-m2 -md2", "code.exe", 2, 2, 2719, 0x7AF46234},
    {"-m2 -md2", "edited.txt", 2, 2, 465, 0xF6E9C903},
    {"-m2 -md2", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m2 -md2", "records.bin", 2, 2, 2498, 0xD9890529},
    {"-m2 -md2", "run.dat", 2, 2, 12, 0xC75E27C6},
    {"-m2 -md2", "text.txt", 2, 2, 4861, 0x7DD83FBB},
    {"-m2 -md16", "code.exe", 2, 16, 2724, 0xA0785510},
    {"-m2 -md16", "edited.txt", 2, 16, 465, 0xE9E10CC5},
    {"-m2 -md16", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m2 -md16", "records.bin", 2, 16, 2514, 0xE2D33FBD},
    {"-m2 -md16", "run.dat", 2, 16, 12, 0xC75E27C6},
    {"-m2 -md16", "text.txt", 2, 16, 4522, 0x4A9BF72C},
    {"-m3", "code.exe", 3, 1024, 4164, 0x61889B2D},
    {"-m3", "edited.txt", 3, 1024, 813, 0xB4C3A666},
    {"-m3", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m3", "records.bin", 3, 1024, 4642, 0x00CBDF00},
    {"-m3", "run.dat", 3, 1024, 13, 0x694F8CEE},
    {"-m3", "text.txt", 3, 1024, 8432, 0x746C28E7},
    {"-m4", "code.exe", 4, 1024, 5174, 0x0DC8C84A},
    {"-m4", "edited.txt", 4, 1024, 1911, 0xA9C8E5A2},
    {"-m4", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m4", "records.bin", 4, 1024, 6158, 0x4F2C701F},
    {"-m4", "run.dat", 4, 1024, 13, 0x694F8CEE},
    {"-m4", "text.txt", 4, 1024, 15966, 0xD4625B41},
    {"-m5 -mu4", "code.exe", 5, 4, 2863, 0x83295FDB},
    {"-m5 -mu4", "edited.txt", 5, 4, 808, 0x2435D582},
    {"-m5 -mu4", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m5 -mu4", "records.bin", 5, 4, 3339, 0xD19182BD},
    {"-m5 -mu4", "run.dat", 5, 4, 11, 0x94F17150},
    {"-m5 -mu4", "text.txt", 5, 4, 3197, 0x919541BC},
    {"-m5 -mu16", "code.exe", 5, 16, 2855, 0x4AF44620},
    {"-m5 -mu16", "edited.txt", 5, 16, 806, 0x501A7B9C},
    {"-m5 -mu16", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m5 -mu16", "records.bin", 5, 16, 3334, 0x76EF87DD},
    {"-m5 -mu16", "run.dat", 5, 16, 11, 0x94F17150},
    {"-m5 -mu16", "text.txt", 5, 16, 3195, 0x33656484},
    {"-m6", "code.exe", 6, 0, 3816, 0xC2AEC30C},
    {"-m6", "edited.txt", 6, 0, 1095, 0x0B5362F4},
    {"-m6", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m6", "records.bin", 6, 0, 4209, 0x486C653F},
    {"-m6", "run.dat", 6, 0, 13, 0xBC9A0CC2},
    {"-m6", "text.txt", 6, 0, 3465, 0x1B37806D},
    {"-m9", "code.exe", 9, 1024, 2118, 0x22030762},
    {"-m9", "edited.txt", 9, 1024, 465, 0x3DF35107},
    {"-m9", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-m9", "records.bin", 9, 1024, 2530, 0x869C7FE5},
    {"-m9", "run.dat", 9, 1024, 12, 0xC75E27C6},
    {"-m9", "text.txt", 9, 1024, 4519, 0x2E2D9AB2},
    {"-mg", "code.exe", 9, 1024, 2118, 0x22030762},
    {"-mg", "edited.txt", 2, 1024, 465, 0x3DF35107},
    {"-mg", "noise.bin", 0, 0, 3072, 0x04A6A2ED},
    {"-mg", "records.bin", 2, 1024, 2514, 0x98E74021},
    {"-mg", "run.dat", 5, 10, 11, 0x94F17150},
    {"-mg", "text.txt", 5, 10, 3198, 0x199EBD02},
    {"-m2 -gSecret", "code.exe", 2, 1024, 2723, 0x4247EB52},
    {"-m2 -gSecret", "edited.txt", 2, 1024, 465, 0x02022C42},
    {"-m2 -gSecret", "noise.bin", 0, 0, 3072, 0x36E20AEF},
    {"-m2 -gSecret", "records.bin", 2, 1024, 2514, 0x94E6A51A},
    {"-m2 -gSecret", "run.dat", 2, 1024, 12, 0x235DD7F7},
    {"-m2 -gSecret", "text.txt", 2, 1024, 4519, 0xD1D41442},
    {"-s", "(stream)", 2, 1024, 13370, 0x0CE9B459},
    {"-s -m5", "(stream)", 5, 10, 13887, 0x43241361},
    {"-s -gSecret", "(stream)", 2, 1024, 13370, 0x23F8373A},
};

std::string Row(const Golden& g) {
    char line[160];
    std::snprintf(line, sizeof line, "    {\"%s\", \"%s\", %d, %d, %u, 0x%08X},", g.switches.c_str(), g.item.c_str(),
                  g.method, g.param, g.packedSize, g.packedCrc);
    return line;
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// What an archive the program wrote holds, one entry per item.
std::vector<Golden> ReadItems(const std::string& switches, const Bytes& a) {
    std::vector<Golden> items;
    if (a.size() >= qeltest::kSolidStream && a[6] == 1) {
        const uint32_t packed = qeltest::Get32(a, qeltest::kSolidPackedSize);
        if (qeltest::kSolidStream + packed <= a.size())
            items.push_back({switches, "(stream)", a[qeltest::kSolidMethod], qeltest::Get16(a, qeltest::kSolidParam),
                             packed, qeltest::Crc(a.data() + qeltest::kSolidStream, packed)});
        return items;
    }
    for (size_t at : qelstd::ItemOffsets(a)) {
        const Bytes packed = qelstd::PackedData(a, at);
        items.push_back({switches, qelstd::ItemName(a, at), a[at + qelstd::kMethod],
                         static_cast<int>(qelstd::Get(a, at + qelstd::kParam, 2)), static_cast<uint32_t>(packed.size()),
                         qelstd::Crc(packed)});
    }
    return items;
}

}  // namespace

TEST(Golden, PackedDataOfEveryMethodMatchesTheTable) {
    qeltest::ScratchDir dir;
    fs::create_directories(dir / "in");
    for (const auto& [name, data] : Inputs()) qeltest::WriteFile(dir / "in" / name, data);

    std::map<std::pair<std::string, std::string>, Golden> expected;
    for (const Golden& g : kGolden) expected[{g.switches, g.item}] = g;

    std::vector<Golden> got;
    int n = 0;
    for (const std::string switches : kCases) {
        const std::string archive = "golden" + std::to_string(n++) + ".qel";
        std::vector<std::string> args = {"a"};
        for (const std::string& s : Split(switches)) args.push_back(s);
        args.push_back("../" + archive);
        qeltest::RunResult r = qeltest::RunQel(args, dir / "in");
        if (r.exitCode != 0) {
            ADD_FAILURE() << "a " << switches << " ended with " << r.exitCode << "\n" << r.out;
            continue;
        }

        // The golden archive must decode as well: every item's CRC checks.
        std::vector<std::string> test = {"t", archive};
        if (switches.find("-g") != std::string::npos) test.insert(test.begin() + 1, "-gSecret");
        r = qeltest::RunQel(test, dir.path());
        EXPECT_EQ(r.exitCode, 0) << "t of " << switches << "\n" << r.out;

        for (const Golden& item : ReadItems(switches, qeltest::ReadFile(dir / archive))) {
            got.push_back(item);
            auto e = expected.find({item.switches, item.item});
            if (e == expected.end()) {
                ADD_FAILURE() << "no golden row for " << switches << " " << item.item << "; got\n" << Row(item);
                continue;
            }
            if (!(e->second == item))
                ADD_FAILURE() << "case " << switches << ", item " << item.item << "\n expected\n"
                              << Row(e->second) << "\n got\n" << Row(item);
            expected.erase(e);
        }
    }
    for (const auto& [key, g] : expected) ADD_FAILURE() << "golden row with no item in its archive:\n" << Row(g);

    if (::testing::Test::HasFailure()) {
        std::string table = "The values of this run, to paste over kGolden after a deliberate format change:\n";
        for (const Golden& g : got) table += Row(g) + "\n";
        std::fputs(table.c_str(), stdout);
    }
}
