// The temporary archive on a shared file system, through the real binary:
// nothing planted at its name is written through or removed, it is private
// until it replaces the archive, it serialises concurrent runs, interrupts
// remove it, and a failed close, flush or rename of it is a file error that
// leaves the old archive as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns 0 when the file cannot be examined, which matches none of the modes the tests expect.
// The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and sticky.
mode_t ModeOf(const fs::path& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Polls every 5 ms and adds up only the sleeps, so the default allows 4000 looks over at least 20
// seconds. symlink_status makes a dangling link count as present.
bool WaitFor(const fs::path& path, int milliseconds = 20000) {
    for (int waited = 0; waited < milliseconds; waited += 5) {
        if (fs::exists(fs::symlink_status(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class TemporaryArchive : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "one.txt", TextBytes(3000, 1));
        WriteFile(dir / "two.txt", TextBytes(2000, 2));
    }
    RunResult Qel(const std::vector<std::string>& args) { return RunQel(args, dir.path()); }
    ScratchDir dir;
};

TEST_F(TemporaryArchive, AnythingPlantedAtItsNameIsLeftAloneAndTheRunFails) {
    // The link targets live in a directory of their own, so a change there can only come from
    // writing through the link.
    ScratchDir elsewhere;
    const Bytes victim = RandomBytes(100);
    WriteFile(elsewhere / "victim", victim);
    struct Case {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers; what they need
        // comes in as arguments.
        void (*plant)(const fs::path& at, const fs::path& target);
    };
    const Case cases[] = {
        {"link to a file", [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }},
        {"dangling link", [](const fs::path& at, const fs::path& target) {
             // The target does not exist, so creating a file through the link would make "new"
             // appear, which is checked below.
             fs::create_symlink(target.parent_path() / "new", at);
         }},
        {"directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"another user's file", [](const fs::path& at, const fs::path&) {
             WriteFile(at, std::string("theirs"));
             if (chown(at.c_str(), 65534, 65534) != 0) GTEST_SKIP();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path planted = dir / "arc.$$$";
        c.plant(planted, elsewhere / "victim");
        if (geteuid() != 0 && std::string(c.what) == "another user's file") {
            fs::remove_all(planted);
            continue;
        }
        const RunResult r = Qel({"a", "arc", "one.txt"});
        EXPECT_EQ(r.exitCode, 8) << r.out;
        EXPECT_TRUE(Contains(r.out, "arc.$$$ is in the way")) << r.out;
        EXPECT_FALSE(fs::exists(dir / "arc.qel"));
        // Looks at the planted entry itself. Plain exists would follow the dangling link and
        // report false although the link is still there.
        EXPECT_TRUE(fs::exists(fs::symlink_status(planted)));
        EXPECT_EQ(ReadFile(elsewhere / "victim"), victim);
        EXPECT_FALSE(fs::exists(elsewhere / "new"));
        // Takes away a link without touching its target, and a directory as well, so the name is
        // free for the next case.
        fs::remove_all(planted);
    }
}

TEST_F(TemporaryArchive, NewArchiveGetsTheDefaultModeAndAnUpdateKeepsTheOldOne) {
    // The mask can only be read by setting another one, so the second call puts it back at once.
    // With a mask of 022 the new archive must have mode 0644.
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_EQ(Qel({"a", "arc", "one.txt"}).exitCode, 0);
    EXPECT_EQ(ModeOf(dir / "arc.qel"), 0666 & ~mask);
    // With the usual mask of 022 this differs from the default 0644, so the checks below can tell
    // a mode taken over from the old archive from a freshly made one.
    fs::permissions(dir / "arc.qel", fs::perms(0640));
    ASSERT_EQ(Qel({"a", "arc", "two.txt"}).exitCode, 0);
    EXPECT_EQ(ModeOf(dir / "arc.qel"), 0640u);
    ASSERT_EQ(Qel({"d", "arc", "one.txt"}).exitCode, 0);
    EXPECT_EQ(ModeOf(dir / "arc.qel"), 0640u);
}

TEST_F(TemporaryArchive, ALiveRunsFileIsNeitherRemovedNorWrittenAndTheLaterRunFailsWith31) {
    ASSERT_EQ(Qel({"a", "arc", "one.txt"}).exitCode, 0);
    const Bytes archive = ReadFile(dir / "arc.qel");
    const Bytes held = RandomBytes(400);
    WriteFile(dir / "arc.$$$", held);
    // This process stands in for a run that holds the file.
    const int fd = open((dir / "arc.$$$").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open of the file, so a run that opens the file itself conflicts
    // with it. flock accepts an exclusive lock on a read-only descriptor, and LOCK_NB makes a
    // failure show at once instead of hanging the test.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"a", "arc", "two.txt"}, {"d", "arc", "one.txt"}, {"a", "new", "two.txt"}}) {
        const std::vector<std::string> named = {args[0], args[1] == "new" ? "arc" : args[1], args[2]};
        SCOPED_TRACE(named[0]);
        const RunResult r = Qel(named);
        EXPECT_EQ(r.exitCode, 31) << r.out;
        EXPECT_TRUE(Contains(r.out, "sharingViolation")) << r.out;
        // Random bytes make any truncation or write visible, and reading the file at all shows
        // that it was not removed.
        EXPECT_EQ(ReadFile(dir / "arc.$$$"), held);
        EXPECT_EQ(ReadFile(dir / "arc.qel"), archive);
    }
    // Closing the only descriptor releases the lock but leaves the file, which turns it into a
    // leftover.
    close(fd);
    // Once nobody holds it, it is a leftover and goes.
    ASSERT_EQ(Qel({"a", "arc", "two.txt"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
}

// Either outcome is allowed for a single run, success or a sharing violation. What must not happen
// is that a run reports success and its file is then missing because another run replaced the
// archive.
TEST_F(TemporaryArchive, ConcurrentRunsOnOneNewArchiveNeverLoseAReportedSuccess) {
    constexpr int kRuns = 4;
    for (int k = 0; k < kRuns; k++) WriteFile(dir / ("f" + std::to_string(k) + ".txt"), TextBytes(20000, k + 5));
    // Which run wins depends on timing, so the race is repeated.
    for (int trial = 0; trial < 8; trial++) {
        SCOPED_TRACE(trial);
        // Each trial starts without an archive, so the runs compete to create it and not just to
        // update it.
        fs::remove(dir / "arc.qel");
        std::vector<std::unique_ptr<QelProcess>> runs;
        // All runs are created before the first Wait below, so that they overlap.
        for (int k = 0; k < kRuns; k++)
            runs.push_back(std::make_unique<QelProcess>(
                std::vector<std::string>{"a", "arc", "f" + std::to_string(k) + ".txt"}, dir.path()));
        std::vector<RunResult> results;
        for (auto& run : runs) results.push_back(run->Wait());
        // Listed only after every run has ended, so it shows the final archive.
        const RunResult list = Qel({"l", "arc"});
        int succeeded = 0;
        for (int k = 0; k < kRuns; k++) {
            const RunResult& r = results[k];
            ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 31) << r.out;
            if (r.exitCode == 31) {
                EXPECT_TRUE(Contains(r.out, "sharingViolation")) << r.out;
                continue;
            }
            ++succeeded;
            EXPECT_TRUE(Contains(list.out, "f" + std::to_string(k) + ".txt")) << list.out;
        }
        // Without this a trial in which every run was turned away would pass.
        EXPECT_GE(succeeded, 1);
        EXPECT_FALSE(fs::exists(dir / "arc.$$$"));
        EXPECT_EQ(Qel({"t", "arc"}).exitCode, 0);
    }
}

// A run that takes a while: text method on a few megabytes.
class InterruptedRun : public TemporaryArchive {
protected:
    void SetUp() override {
        // The small files of the base fixture are still needed: the old archive is built from
        // one.txt.
        TemporaryArchive::SetUp();
        WriteFile(dir / "big.txt", TextBytes(4000000, 9));
    }
};

TEST_F(InterruptedRun, SignalsDuringAddRemoveTheTemporaryFileAndKeepTheOldArchive) {
    ASSERT_EQ(Qel({"a", "arc", "one.txt"}).exitCode, 0);
    const Bytes archive = ReadFile(dir / "arc.qel");
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* target : {"arc", "fresh"}) {  // an update and a new archive
            SCOPED_TRACE(std::to_string(signalNumber) + " " + target);
            QelProcess run({"a", "-m5", target, "big.txt"}, dir.path());
            const fs::path temporary = dir / (std::string(target) + ".$$$");
            // Nothing can be said about an interrupt before the temporary file exists, so the test
            // waits for it first.
            ASSERT_TRUE(WaitFor(temporary));
            // Private until it replaces the archive.
            EXPECT_EQ(ModeOf(temporary), 0600u);
            // Gives the run time to get from creating the file into packing, so the signal arrives
            // in the middle of the work.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            run.Signal(signalNumber);
            const RunResult r = run.Wait();
            // The shell convention for a signal: SIGHUP (1) gives 129, SIGINT (2) gives 130 and
            // SIGTERM (15) gives 143.
            EXPECT_EQ(r.exitCode, 128 + signalNumber) << r.out;
            // The run has to catch the signal and exit by itself. Death by the signal would give
            // it no chance to remove the file.
            EXPECT_FALSE(r.signalled);
            EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
            EXPECT_EQ(ReadFile(dir / "arc.qel"), archive);
            // An interrupted new archive must leave nothing under its final name, just as an
            // update leaves the old one.
            EXPECT_FALSE(fs::exists(dir / "fresh.qel"));
        }
    }
    // Nothing else was left in the directory (no hidden scratch file).
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 4u);  // one.txt, two.txt, big.txt, arc.qel
}

TEST_F(TemporaryArchive, SignalsDuringDeleteRemoveTheTemporaryFileAndKeepTheOldArchive) {
    // So many items that d's status lines fill the output pipe, which this
    // test does not read: the run then waits in the middle of its work.
    std::vector<qelstd::Item> items;
    for (int k = 0; k < 3000; k++)
        items.push_back(qelstd::Stored("a fairly long stored name, to fill the pipe " + std::to_string(k), RandomBytes(10, k)));
    WriteFile(dir / "arc.qel", qelstd::BuildStandard(items));
    const Bytes archive = ReadFile(dir / "arc.qel");
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        // Every stored name starts with 'a', so the mask selects all 3000 items and each one adds
        // to the output.
        QelProcess run({"d", "arc", "a*"}, dir.path());
        ASSERT_TRUE(WaitFor(dir / "arc.$$$"));
        // Leaves time for the pipe to fill, so that the signal finds the run blocked in a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run.Signal(signalNumber);
        const RunResult r = run.Wait();
        // Only the start of the output goes into a failure message, as there may be thousands of
        // status lines.
        EXPECT_EQ(r.exitCode, 128 + signalNumber) << r.out.substr(0, 300);
        EXPECT_FALSE(r.signalled);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "arc.$$$")));
        EXPECT_EQ(ReadFile(dir / "arc.qel"), archive);
    }
}

// Every failed close, flush or rename of the temporary archive, the first
// call of its kind to the last one, is a file error that leaves the old
// archive (or none) as it was.
TEST_F(TemporaryArchive, EveryInjectedCloseFlushOrRenameFailureIsAFileError) {
    // The d command and the first update need an archive that already exists.
    ASSERT_EQ(Qel({"a", "-m0", "arc", "one.txt"}).exitCode, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"a", "arc", "two.txt"}, {"a", "-s", "new", "two.txt"}, {"a", "new", "two.txt"}, {"d", "arc", "one.txt"}};
    for (const char* call : {"close", "fsync", "rename"}) {
        for (const auto& command : commands) {
            // The next to last argument names the archive: "arc" selects arc.qel and "new" selects
            // new.qel, also when -s comes before it.
            const fs::path archive = dir / (command.back() == "one.txt" || command[command.size() - 2] == "arc"
                                                ? "arc.qel"
                                                : "new.qel");
            int fired = 0;
            // Fails the first call of the kind, then the second, and so on, until a run makes
            // fewer than n such calls and the loop ends.
            for (int n = 1; n < 50; n++) {
                SCOPED_TRACE(std::string(call) + ":" + std::to_string(n) + " " + command[0] + " " +
                             command[command.size() - 2]);
                // A d that deleted one.txt would leave the next one nothing to do.
                if (command[0] == "d") ASSERT_EQ(Qel({"a", "-m0", "arc", "one.txt"}).exitCode, 0);
                // Recorded anew for each run, because the archive may be absent, as new.qel is at
                // first, and must then still be absent after a failure.
                const bool existed = fs::exists(archive);
                const Bytes before = existed ? ReadFile(archive) : Bytes();
                const RunResult r = RunQelWithEnvironment(
                    command, dir.path(), {"QEL_TEST_FAIL=" + std::string(call) + ":" + std::to_string(n)});
                // Without this message the run never reached its call number n, so nothing was
                // made to fail and it must succeed.
                if (!Contains(r.out, "QEL_TEST_FAIL: " + std::string(call))) {
                    EXPECT_EQ(r.exitCode, 0) << r.out;
                    break;
                }
                ++fired;
                EXPECT_EQ(r.exitCode, 30) << r.out;  // hardIO
                EXPECT_TRUE(Contains(r.out, "File Error: hardIO")) << r.out;
                EXPECT_EQ(fs::exists(archive), existed);
                if (existed) EXPECT_EQ(ReadFile(archive), before);
                // Builds the temporary name from the archive's: arc.qel gives arc.$$$.
                EXPECT_FALSE(fs::exists(fs::symlink_status(archive.parent_path() / (archive.stem().string() + ".$$$"))));
            }
            // Guards against an empty pass, in which the first run already reports no injected
            // failure and nothing was tested.
            EXPECT_GE(fired, 1) << call;
            // The last run of the loop succeeded and may have created new.qel. Removing it lets
            // the next command start without an archive again.
            fs::remove(dir / "new.qel");
        }
    }
}

}  // namespace
