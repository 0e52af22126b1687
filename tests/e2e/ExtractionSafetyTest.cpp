// Extraction on a shared file system, through the real binary: no file is
// written through a link below the output directory, whatever stands at an
// output name is replaced rather than written through, an existing file is
// only replaced by data whose CRC matched, interrupts remove the file being
// written, and a failed close, flush or rename is a file error.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/SolidFixture.h"
#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Member {
    std::string name;
    Bytes data;
};

// Both container kinds come from one member list in its order, so a test can loop over solid and
// hold both to the same expectations. The archive is built in memory without running the binary,
// which lets a test choose member names no ordinary add would be asked for.
Bytes ArchiveOf(bool solid, const std::vector<Member>& members) {
    if (solid) {
        std::vector<SolidMember> list;
        for (const Member& m : members) list.push_back(SolidMember{m.name, m.data});
        return BuildSolid(list);
    }
    std::vector<qelstd::Item> items;
    for (const Member& m : members) items.push_back(qelstd::Stored(m.name, m.data));
    return qelstd::BuildStandard(items);
}

// Lists one level only, without following links, so a dangling link counts as an entry too. The
// iterator's order is unspecified, hence the sort: callers compare the result with a literal list.
std::vector<std::string> Entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Googletest builds a new fixture for each test, so both directories start fresh there but are
// shared by all passes of the loops inside one test. Those loops therefore reset out/ themselves.
class ExtractionSafety : public testing::Test {
protected:
    void SetUp() override { fs::create_directory(dir / "out"); }
    // Runs in dir, so "arc" and "-oout" in the arguments are relative to it; input holds the
    // answers to the questions the run asks.
    RunResult Qel(const std::vector<std::string>& args, const std::string& input = "") {
        return RunQel(args, dir.path(), input);
    }
    ScratchDir dir;
    // Stands outside dir and is where planted links lead, so a change here means that something
    // was written through a link.
    ScratchDir elsewhere;
};

TEST_F(ExtractionSafety, NothingIsExtractedThroughALinkBelowTheOutputDirectory) {
    const Bytes ok = TextBytes(300, 1);
    struct Case {
        const char* link;     // below out/, pointing elsewhere
        const char* members;  // directory part of the refused members
    };
    // The second case puts the link one level down, under a genuine directory, so checking just
    // the first path component would miss it. The '?' marks where the separator under test goes:
    // with a backslash, "real?d" becomes real\d and the refused member real\d\file.
    const Case cases[] = {{"d", "d"}, {"real/d", "real?d"}};
    for (bool solid : {false, true}) {
        for (char separator : {'\\', '/'}) {
            for (const Case& c : cases) {
                std::string prefix = c.members;
                for (char& ch : prefix)
                    if (ch == '?') ch = separator;
                SCOPED_TRACE(std::string(solid ? "solid " : "standard ") + prefix);
                // remove_all deletes a link itself and does not descend into its target, so
                // elsewhere keeps whatever an earlier pass may have leaked into it.
                fs::remove_all(dir / "out");
                // The link's parent must exist first: this is out/ itself for "d" and out/real for
                // "real/d".
                fs::create_directories((dir / "out" / c.link).parent_path());
                fs::create_directory_symlink(elsewhere.path(), dir / "out" / c.link);
                const std::string refused = prefix + separator + "file";
                const std::string deeper = prefix + separator + "sub" + separator + "deep";
                // ok.txt comes last on purpose: it must still be extracted after two refusals, and
                // in a solid archive its data lies behind the 150 bytes of the refused members in
                // the one stream.
                WriteFile(dir / "arc.qel",
                          ArchiveOf(solid, {{refused, RandomBytes(100)}, {deeper, RandomBytes(50)}, {"ok.txt", ok}}));
                const RunResult r = Qel({"x", "-y", "-oout", "arc"});
                EXPECT_EQ(r.exitCode, 3) << r.out;  // something was skipped
                // Names are shown with '/' between directories.
                auto shown = [](std::string name) {
                    for (char& ch : name)
                        if (ch == '\\') ch = '/';
                    return name;
                };
                EXPECT_TRUE(Contains(r.out, "Warning: Skipped " + shown(refused) +
                                                ": a symbolic link stands in its path"))
                    << r.out;
                EXPECT_TRUE(Contains(r.out, "Warning: Skipped " + shown(deeper) +
                                                ": a symbolic link stands in its path"))
                    << r.out;
                // Never emptied between passes, so a leak in one combination also fails the later
                // ones.
                EXPECT_TRUE(Entries(elsewhere.path()).empty());
                EXPECT_EQ(ReadFile(dir / "out" / "ok.txt"), ok);
                // The link must survive as it was, not be swapped for a real directory to make
                // room for the members.
                EXPECT_TRUE(fs::is_symlink(dir / "out" / c.link));
            }
        }
    }
}

// Here the link is the last component of the path, not a directory on the way. Such a link is
// replaced and the run succeeds, where the test above expects a skip and exit code 3.
TEST_F(ExtractionSafety, WhateverStandsAtTheOutputNameIsReplacedNeverWrittenThrough) {
    const Bytes data = TextBytes(500, 2);
    const Bytes target = RandomBytes(80);
    struct Case {
        const char* what;
        void (*plant)(const fs::path& at, const fs::path& elsewhere);
    };
    // Writing through the first link would overwrite target; writing through the dangling one
    // would create elsewhere/new. The checks below look for both effects.
    const Case cases[] = {
        {"link to a file", [](const fs::path& at, const fs::path& e) { fs::create_symlink(e / "target", at); }},
        {"dangling link", [](const fs::path& at, const fs::path& e) { fs::create_symlink(e / "new", at); }},
        {"file", [](const fs::path& at, const fs::path&) { WriteFile(at, std::string("old")); }},
    };
    for (bool solid : {false, true}) {
        for (bool yesToAll : {true, false}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(solid ? "solid " : "standard ") + (yesToAll ? "-y " : "asked ") + c.what);
                fs::remove_all(dir / "out");
                fs::create_directory(dir / "out");
                // Rewritten in each pass, so damage done in one case does not show up as a failure
                // of the next.
                WriteFile(elsewhere / "target", target);
                c.plant(dir / "out" / "f", elsewhere.path());
                WriteFile(dir / "arc.qel", ArchiveOf(solid, {{"f", data}}));
                const RunResult r = yesToAll ? Qel({"x", "-y", "-oout", "arc"}) : Qel({"x", "-oout", "arc"}, "y\n");
                EXPECT_EQ(r.exitCode, 0) << r.out;
                // The question is expected for the dangling link as well, so the name must count
                // as taken even though following it finds nothing.
                if (!yesToAll) EXPECT_TRUE(Contains(r.out, "is same or newer. Owerwrite")) << r.out;
                // Needed beside the content check, because reading f would follow a link and could
                // find the right data in the wrong place.
                EXPECT_FALSE(fs::is_symlink(dir / "out" / "f"));
                EXPECT_EQ(ReadFile(dir / "out" / "f"), data);
                EXPECT_EQ(ReadFile(elsewhere / "target"), target);
                EXPECT_FALSE(fs::exists(elsewhere / "new"));
                EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"f"});
            }
        }
    }
}

TEST_F(ExtractionSafety, AWrongPasswordNeverDestroysTheFileItWouldReplace) {
    WriteFile(dir / "f", TextBytes(4000, 3));
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "standard");
        // Without this the second pass would add to the standard archive of the first instead of
        // making a new solid one.
        fs::remove(dir / "arc.qel");
        ASSERT_EQ(Qel({"a", solid ? "-s" : "-m2", "-gright", "arc", "f"}).exitCode, 0);
        for (bool existed : {true, false}) {
            SCOPED_TRACE(existed ? "replacing" : "new");
            fs::remove_all(dir / "out");
            fs::create_directory(dir / "out");
            const Bytes good = RandomBytes(777);
            if (existed) WriteFile(dir / "out" / "f", good);
            const RunResult r = Qel({"x", "-y", "-gwrong", "-oout", "arc"});
            EXPECT_EQ(r.exitCode, 4) << r.out;
            EXPECT_TRUE(r.out.ends_with("\nError:\nCRC error: arc.qel (the data does not match its checksum: damaged, or a wrong password)\n")) << r.out;
            // The old file stays untouched; where there was none the damaged
            // output stays, for recovery (a solid stream may fail before its
            // first member has begun), and nothing else is left behind.
            const std::vector<std::string> left = Entries(dir / "out");
            if (existed || !solid)
                EXPECT_EQ(left, std::vector<std::string>{"f"});
            else
                EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"f"});
            if (existed) EXPECT_EQ(ReadFile(dir / "out" / "f"), good);
        }
    }
}

TEST_F(ExtractionSafety, InjectedFlushRenameOrCloseFailuresAreFileErrors) {
    const Bytes data = TextBytes(2000, 4);
    struct Case {
        const char* fail;
        bool existed;
        bool oldStays;
    };
    // oldStays is false for a failed close even where a file existed: f must remain, but its
    // content is not checked. A failed fsync or rename must leave the old bytes in place.
    const Case cases[] = {
        {"close:1", false, false}, {"close:1", true, false}, {"fsync:1", true, true}, {"rename:1", true, true},
    };
    for (bool solid : {false, true}) {
        WriteFile(dir / "arc.qel", ArchiveOf(solid, {{"f", data}, {"g", data}}));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(solid ? "solid " : "standard ") + c.fail + (c.existed ? " replacing" : " new"));
            fs::remove_all(dir / "out");
            fs::create_directory(dir / "out");
            const Bytes old = RandomBytes(300);
            if (c.existed) WriteFile(dir / "out" / "f", old);
            // One thread: "the first close" is then the close of f.
            const RunResult r = RunQelWithEnvironment({"x", "-mt1", "-y", "-oout", "arc"}, dir.path(),
                                                      {std::string("QEL_TEST_FAIL=") + c.fail});
            EXPECT_EQ(r.exitCode, 30) << r.out;
            EXPECT_TRUE(Contains(r.out, "File Error: hardIO")) << r.out;
            EXPECT_FALSE(fs::exists(dir / "out" / "g"));  // the run stopped there
            // Just f may remain, so a file written beside the old one has to be gone after the
            // failure.
            EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"f"});
            if (c.oldStays) EXPECT_EQ(ReadFile(dir / "out" / "f"), old);
        }
    }
}

TEST_F(ExtractionSafety, SignalsDuringExtractionRemoveTheHalfWrittenFile) {
    // Large enough that extraction should still be running when the signal arrives; a run that had
    // already finished would exit with 0 and fail the check below.
    WriteFile(dir / "big.txt", TextBytes(4000000, 5));
    ASSERT_EQ(Qel({"a", "-m5", "arc", "big.txt"}).exitCode, 0);
    const Bytes old = RandomBytes(1000);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool existed : {false, true}) {
            SCOPED_TRACE(std::to_string(signalNumber) + (existed ? " replacing" : " new"));
            fs::remove_all(dir / "out");
            fs::create_directory(dir / "out");
            if (existed) WriteFile(dir / "out" / "big.txt", old);
            QelProcess run({"x", "-y", "-oout", "arc"}, dir.path());
            // Wait for the output (or the file beside the old one) to appear.
            bool started = false;
            for (int waited = 0; waited < 20000 && !started; waited += 5) {
                // A replacement is written beside the old file, so two entries mean it has begun;
                // with no old file, one entry is enough.
                started = Entries(dir / "out").size() == (existed ? 2u : 1u);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_TRUE(started);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            run.Signal(signalNumber);
            const RunResult r = run.Wait();
            // The program must catch the signal, clean up and exit by itself: SIGINT (2) gives
            // 130, SIGTERM (15) gives 143. Death by the signal would set signalled instead.
            EXPECT_EQ(r.exitCode, 128 + signalNumber) << r.out;
            EXPECT_FALSE(r.signalled);
            if (existed) {
                EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"big.txt"});
                EXPECT_EQ(ReadFile(dir / "out" / "big.txt"), old);
            } else {
                EXPECT_TRUE(Entries(dir / "out").empty());
            }
        }
    }
}

}  // namespace
