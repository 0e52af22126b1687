// Items coded on several threads: whatever the thread count, a makes the
// archive and prints the lines of one thread byte for byte, and x, e and t
// print the same lines, end with the same exit code and leave the same
// files, also when an item in the middle is damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
using namespace qelstd;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kThreadCounts = {"-mt2", "-mt3", "-mt8", ""};  // "" is the default

// Every file and directory under root, with the files' contents.
std::map<std::string, Bytes> Tree(const fs::path& root) {
    std::map<std::string, Bytes> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        tree[name] = entry.is_directory() ? Bytes{'/'} : ReadFile(entry.path());
    }
    return tree;
}

std::vector<std::string> With(std::vector<std::string> args, const std::string& threads) {
    if (!threads.empty()) args.insert(args.begin() + 1, threads);
    return args;
}

// Files whose tasks split at every file of 300 bytes or more: short files
// after long ones and at the start, long files of noise that every method
// fails on (stored after the chain), text, and a directory.
void WriteFiles(const fs::path& root) {
    fs::create_directories(root / "sub");
    const Bytes text = TextBytes(40000, 7);
    auto part = [&](size_t from, size_t n) { return Bytes(text.begin() + from, text.begin() + from + n); };
    WriteFile(root / "a00.txt", part(0, 120));
    WriteFile(root / "a01.txt", part(100, 299));
    WriteFile(root / "a02.txt", part(500, 9000));
    WriteFile(root / "a03.txt", part(700, 40));
    WriteFile(root / "a04.txt", part(900, 200));
    WriteFile(root / "a05.bin", RandomBytes(3000, 5));
    WriteFile(root / "a06.txt", Bytes{});
    WriteFile(root / "a07.txt", part(2000, 300));
    WriteFile(root / "a08.txt", part(2000, 280));
    WriteFile(root / "a09.bin", BinaryBytes(20000, 2));
    WriteFile(root / "a10.txt", part(30000, 250));
    WriteFile(root / "a11.bin", RandomBytes(150, 6));
    // Noise again, stored after the chain: packed data of more than one of
    // the blocks in which a worker holds it.
    WriteFile(root / "a12.bin", RandomBytes(70000, 8));
    for (int i = 0; i < 12; ++i)
        WriteFile(root / "sub" / ("s" + std::to_string(i) + ".txt"), part(static_cast<size_t>(i) * 1000, 50 + 97 * static_cast<size_t>(i)));
}

// Archives store the files' access times, which the first read of a new
// file moves: a first run reads them all, so that every compared run sees
// the same times.
void ReadOnce(const fs::path& root) {
    ASSERT_EQ(RunQel({"a", "-r", "-m0", "-mt1", "../warm"}, root).exitCode, 0);
    fs::remove(root.parent_path() / "warm.qel");
}

TEST(Parallel, AddMakesTheArchiveOfOneThread) {
    ScratchDir dir;
    WriteFiles(dir / "in");
    ReadOnce(dir / "in");
    const std::vector<std::vector<std::string>> options = {
        {}, {"-mg"}, {"-gsecret"}, {"-m5"}, {"-m6"}, {"-m1"}, {"-m9", "-mg", "-gpw"}, {"-mq"}, {"-mx", "-m4"},
        {"-m3", "-md64"}, {"-m0"}, {"-m5", "-mu4", "-mg"},
    };
    for (const auto& option : options) {
        std::vector<std::string> args = {"a", "-r"};
        args.insert(args.end(), option.begin(), option.end());
        args.push_back("../arc");
        fs::remove(dir / "arc.qel");
        const RunResult one = RunQel(With(args, "-mt1"), dir / "in");
        ASSERT_EQ(one.exitCode, 0) << one.out;
        const Bytes expected = ReadFile(dir / "arc.qel");
        for (const std::string& threads : kThreadCounts) {
            SCOPED_TRACE(testing::PrintToString(option) + " " + threads);
            fs::remove(dir / "arc.qel");
            const RunResult many = RunQel(With(args, threads), dir / "in");
            EXPECT_EQ(many.exitCode, 0);
            EXPECT_EQ(many.out, one.out);
            EXPECT_TRUE(ReadFile(dir / "arc.qel") == expected);
        }
    }
}

TEST(Parallel, UpdateMakesTheArchiveOfOneThread) {
    ScratchDir dir;
    WriteFiles(dir / "in");
    ReadOnce(dir / "in");
    ASSERT_EQ(RunQel({"a", "-r", "-mt1", "../old", "a0*", "s1*"}, dir / "in").exitCode, 0);
    const Bytes old = ReadFile(dir / "old.qel");
    std::string firstOut;
    Bytes first;
    for (const std::string& threads : std::vector<std::string>{"-mt1", "-mt2", "-mt8", ""}) {
        SCOPED_TRACE(threads);
        WriteFile(dir / "arc.qel", old);
        const RunResult r = RunQel(With({"a", "-gpw", "../arc", "a0*", "a1*"}, threads), dir / "in");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        if (threads == "-mt1") {
            firstOut = r.out;
            first = ReadFile(dir / "arc.qel");
            continue;
        }
        EXPECT_EQ(r.out, firstOut);
        EXPECT_TRUE(ReadFile(dir / "arc.qel") == first);
    }
}

// An archive of the files above with one item's data, header or method
// damaged: each command, in a fresh directory, gives the output, exit code
// and files of one thread.
TEST(Parallel, FirstFailureEndsExtractionAsWithOneThread) {
    ScratchDir dir;
    WriteFiles(dir / "in");
    ASSERT_EQ(RunQel({"a", "-r", "-mt1", "../arc"}, dir / "in").exitCode, 0);
    const Bytes good = ReadFile(dir / "arc.qel");
    const std::vector<size_t> at = ItemOffsets(good);
    ASSERT_GT(at.size(), 16u);

    struct Case {
        const char* what;
        Bytes archive;
        int exitCode;  // of x, e and t over every item
    };
    std::vector<Case> cases = {{"intact", good, 0}};
    Bytes data = good;  // item 9 (a09.bin, LZ) fails its checksum
    data[at[9] + Get(data, at[9] + kHeaderSize, 2) + 40] ^= 0x55;
    cases.push_back({"damaged data", data, 4});
    Bytes header = good;  // item 12's header fails its checksum
    header[at[12] + kOriginal] ^= 1;
    cases.push_back({"damaged header", header, 4});
    Bytes both = data;  // the data error comes first, the header is never read
    both[at[12] + kOriginal] ^= 1;
    cases.push_back({"damaged data, then header", both, 4});
    Bytes method = good;
    method[at[4] + kMethod] = 7;
    FixHeaderCrc(method, at[4]);
    cases.push_back({"unknown method", method, 13});
    Bytes version = good;
    Put(version, at[14] + kVersion, 4, 2);
    FixHeaderCrc(version, at[14]);
    cases.push_back({"unknown version", version, 13});

    // Files already there: the questions (replace a03.txt, keep s4.txt but
    // write it under a new name) come between the items as with one thread.
    struct Command {
        std::vector<std::string> args;
        bool existing;
        std::string input;
    };
    const std::vector<Command> commands = {
        {{"t", "../arc.qel"}, false, ""},
        {{"x", "../arc.qel"}, false, ""},
        {{"e", "../arc.qel"}, false, ""},
        {{"x", "-oout/deep", "../arc.qel"}, false, ""},
        {{"x", "../arc.qel"}, true, "y\nn\ny\nrenamed.txt\n"},
        {{"e", "-y", "../arc.qel", "*.txt"}, true, ""},
    };
    int run = 0;
    auto prepare = [&](const Command& command) {
        const fs::path where = dir / ("r" + std::to_string(run++));
        fs::create_directories(where / "sub");
        if (command.existing) {
            WriteFile(where / "a03.txt", std::string("old"));
            WriteFile(where / "sub" / "s4.txt", std::string("old"));
        }
        return where;
    };
    for (const Case& c : cases) {
        WriteFile(dir / "arc.qel", c.archive);
        for (const Command& command : commands) {
            const fs::path oneDir = prepare(command);
            const RunResult one = RunQel(With(command.args, "-mt1"), oneDir, command.input);
            if (command.args.size() == 2) EXPECT_EQ(one.exitCode, c.exitCode) << c.what << one.out;
            const auto oneTree = Tree(oneDir);
            for (const std::string& threads : kThreadCounts) {
                SCOPED_TRACE(std::string(c.what) + " " + testing::PrintToString(command.args) + " " + threads);
                const fs::path manyDir = prepare(command);
                const RunResult many = RunQel(With(command.args, threads), manyDir, command.input);
                EXPECT_EQ(many.exitCode, one.exitCode);
                EXPECT_EQ(many.out, one.out);
                EXPECT_TRUE(Tree(manyDir) == oneTree);
            }
        }
    }
}

}  // namespace
