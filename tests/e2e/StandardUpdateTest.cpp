// Updating and deleting in standard archives through the binary: which items
// are kept, replaced and added, in which order, and that kept items travel
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
using namespace qelstd;
namespace fs = std::filesystem;

namespace {

// The tests compare the whole vector, so a kept item in the wrong place fails just as a lost one
// does.
std::vector<std::string> StoredNames(const Bytes& a) {
    std::vector<std::string> names;
    for (size_t at : ItemOffsets(a)) names.push_back(ItemName(a, at));
    return names;
}

// The packed bytes of the item called name.
Bytes PackedOf(const Bytes& a, const std::string& name) {
    for (size_t at : ItemOffsets(a))
        if (ItemName(a, at) == name) return PackedData(a, at);
    // ADD_FAILURE marks the test as failed but does not leave the function, so an empty result
    // goes back to the caller. Two missing items would compare as equal, and this failure is what
    // still catches that.
    ADD_FAILURE() << "no item " << name;
    return {};
}

// Pads a status text to the 75 columns that come before its result: "Adding C.TXT" has 12
// characters and gets 63 blanks. The text must not be longer than 75, since the unsigned
// subtraction would wrap.
std::string At75(const std::string& text) { return text + std::string(75 - text.size(), ' '); }

class StandardUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "SUB");
        WriteFile(dir / "A.TXT", TextBytes(3000, 1));
        WriteFile(dir / "B.DAT", BinaryBytes(2000, 2));
        WriteFile(dir / "SUB" / "X.TXT", TextBytes(1500, 3));
        RunResult r = RunQel({"a", "-r", "arc"}, dir.path());
        // A fatal failure in SetUp keeps the test body from running, so each test can rely on the
        // three items being there in this order.
        ASSERT_EQ(r.exitCode, 0) << r.out;
        original = ReadFile(dir / "arc.qel");
        ASSERT_EQ(StoredNames(original), (std::vector<std::string>{"A.TXT", "B.DAT", "SUB\\X.TXT"}));
    }
    ScratchDir dir;
    Bytes original;
};

}  // namespace

// B.DAT is gone from the disk and SUB\X.TXT is out of reach without -r, so both are kept and move
// to the front. A.TXT is found again and C.TXT is new, so these two follow in walk order.
TEST_F(StandardUpdate, KeepsVanishedAndDeeperItemsFirstThenAddsTheWalk) {
    fs::remove(dir / "B.DAT");
    const Bytes newA = TextBytes(2500, 9);
    WriteFile(dir / "A.TXT", newA);
    WriteFile(dir / "C.TXT", TextBytes(800, 4));

    RunResult r = RunQel({"a", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(r.out, "Updating archive : arc.qel")) << r.out;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    // The line before the count is the status of the last file added. Only its first 75 columns
    // are compared, which leaves the result after them open.
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 75), At75("Adding C.TXT")) << r.out;
    // Counts A.TXT and C.TXT, the items packed in this run, and not the two that were copied.
    EXPECT_EQ(lines.back(), "  2 file(s)");
    EXPECT_EQ(r.out.back(), '\n');

    Bytes updated = ReadFile(dir / "arc.qel");
    EXPECT_EQ(StoredNames(updated), (std::vector<std::string>{"B.DAT", "SUB\\X.TXT", "A.TXT", "C.TXT"}));
    // Equal packed bytes show that the item was copied; a right extraction alone would not tell
    // this from packing it again.
    EXPECT_EQ(PackedOf(updated, "B.DAT"), PackedOf(original, "B.DAT"));
    EXPECT_EQ(PackedOf(updated, "SUB\\X.TXT"), PackedOf(original, "SUB\\X.TXT"));

    fs::create_directories(dir / "out");
    r = RunQel({"x", "-oout", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadFile(dir / "out" / "A.TXT"), newA);
    EXPECT_EQ(ReadFile(dir / "out" / "B.DAT"), BinaryBytes(2000, 2));

    // With -r the deeper item is replaced from the disk as well.
    fs::remove_all(dir / "out");
    // The mask now reaches SUB, so SUB\X.TXT moves from second place to the end while the other
    // three keep their order. The walk would also enter "out", which is why it had to be removed
    // first.
    r = RunQel({"a", "-r", "arc", "X.TXT"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(StoredNames(ReadFile(dir / "arc.qel")),
              (std::vector<std::string>{"B.DAT", "A.TXT", "C.TXT", "SUB\\X.TXT"}));
}

TEST_F(StandardUpdate, UpdatingWithNothingToAddLeavesTheArchive) {
    // Separate streams let the warning be compared as the whole of standard error.
    RunResult r = RunQel({"a", "arc", "*.NONE"}, dir.path(), "", Streams::Separate);
    ASSERT_EQ(r.exitCode, 3) << r.out;
    EXPECT_EQ(Lines(r.out).back(), "  0 file(s)");
    EXPECT_EQ(r.err, "Warning: *.NONE: no such file\n");
    EXPECT_EQ(ReadFile(dir / "arc.qel"), original);
}

TEST_F(StandardUpdate, KeptItemsKeepTheirDataAndGarbleFlagUnderAnotherPassword) {
    // A.TXT is replaced with a password; the others are copied as they were.
    RunResult r = RunQel({"a", "-gsecret", "arc", "A.TXT"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Bytes updated = ReadFile(dir / "arc.qel");
    EXPECT_EQ(StoredNames(updated), (std::vector<std::string>{"B.DAT", "SUB\\X.TXT", "A.TXT"}));
    EXPECT_EQ(PackedOf(updated, "B.DAT"), PackedOf(original, "B.DAT"));
    std::vector<size_t> at = ItemOffsets(updated);
    // Bit 0 of the flags byte marks a garbled item. By the order checked above, at[0] is B.DAT and
    // at[2] is A.TXT.
    EXPECT_EQ(updated[at[0] + kFlags] & 1, 0);
    EXPECT_EQ(updated[at[2] + kFlags] & 1, 1);

    r = RunQel({"l", "arc"}, dir.path());
    EXPECT_NE(r.out.find("A.TXT"), std::string::npos);
    for (const std::string& line : Lines(r.out)) {
        // rfind with position 0 tests for a prefix. A garbled item has a star before the last
        // digit of its line, and a plain one has a blank there.
        if (line.rfind("A.TXT", 0) == 0) EXPECT_EQ(line.substr(line.size() - 2), "*2") << line;
        if (line.rfind("B.DAT", 0) == 0) EXPECT_EQ(line.substr(line.size() - 2), " 2") << line;
    }
    fs::create_directories(dir / "out");
    r = RunQel({"x", "-gsecret", "-oout", "arc", "A.TXT"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The file on disk has not changed since SetUp, so the replaced item must unpack to the same
    // text.
    EXPECT_EQ(ReadFile(dir / "out" / "A.TXT"), TextBytes(3000, 1));
}

// A mask without a directory part is matched against the name alone, so SUB\X.TXT goes too without
// -r. Its status line shows '/' although the stored name has '\'.
TEST_F(StandardUpdate, DeleteByMaskInEveryDirectory) {
    RunResult r = RunQel({"d", "arc", "*.TXT"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(r.out, "Updating archive: arc.qel")) << r.out;
    EXPECT_TRUE(HasLine(r.out, At75("Deleting A.TXT") + "  Ok")) << r.out;
    EXPECT_TRUE(HasLine(r.out, At75("Deleting SUB/X.TXT") + "  Ok")) << r.out;
    EXPECT_EQ(Lines(r.out).back(), "  2 file(s)");
    Bytes left = ReadFile(dir / "arc.qel");
    EXPECT_EQ(StoredNames(left), std::vector<std::string>{"B.DAT"});
    EXPECT_EQ(PackedOf(left, "B.DAT"), PackedOf(original, "B.DAT"));
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
    EXPECT_EQ(RunQel({"t", "arc"}, dir.path()).exitCode, 0);
}

TEST_F(StandardUpdate, DeleteNothingKeepsTheArchiveAsItWas) {
    // Nobody holds this file, so the run may clear it away, and it must be gone even though no
    // item is deleted.
    WriteFile(dir / "arc.$$$", std::string("leftover of an interrupted run"));
    RunResult r = RunQel({"d", "arc", "*.NONE"}, dir.path(), "", Streams::Separate);
    ASSERT_EQ(r.exitCode, 3) << r.out;
    EXPECT_EQ(Lines(r.out).back(), "  0 file(s)");
    EXPECT_EQ(r.err, "Warning: *.NONE: no member matches\n");
    EXPECT_EQ(ReadFile(dir / "arc.qel"), original);
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
}

TEST_F(StandardUpdate, DeletingEverythingRemovesTheArchive) {
    // With no mask, d takes every item.
    RunResult r = RunQel({"d", "arc"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Lines(r.out).size() >= 2, true);
    // Searching for both lines as one string also checks that the count comes directly before the
    // removal message.
    EXPECT_NE(r.out.find("  3 file(s)\nDeleting empty archive arc.qel\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "arc.qel"));
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));

    // A signature alone is an empty archive, and goes the same way.
    WriteFile(dir / "empty.qel", Bytes{'Q', 'E', 'L', 0xC6, 0xD2, 0xC1, 0, 0});
    r = RunQel({"d", "empty"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("  0 file(s)\nDeleting empty archive empty.qel\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "empty.qel"));
}

TEST_F(StandardUpdate, DamagedArchiveIsNeitherUpdatedNorShrunk) {
    Bytes damaged = original;
    std::vector<size_t> at = ItemOffsets(damaged);
    // The damage sits in SUB\X.TXT, while the d below names only the intact A.TXT. Both commands
    // must still refuse, as they would have to carry the bad item over.
    damaged[at[2] + 56] ^= 0x20;  // a name byte of the last item
    WriteFile(dir / "arc.qel", damaged);
    for (auto args : {std::vector<std::string>{"d", "arc", "A.TXT"}, std::vector<std::string>{"a", "arc"}}) {
        RunResult r = RunQel(args, dir.path());
        EXPECT_EQ(r.exitCode, 4) << r.out;
        EXPECT_NE(r.out.find("Bad archive file header"), std::string::npos) << r.out;
        // The reference is the damaged copy, not the original: a refused run must not repair or
        // cut the file either.
        EXPECT_EQ(ReadFile(dir / "arc.qel"), damaged);
    }
}
