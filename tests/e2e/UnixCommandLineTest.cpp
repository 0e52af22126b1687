// The command line as a Unix user meets it, through the real binary: paths
// starting with '/', "--", ordinary Linux names, messages on standard error,
// the running percentage only on a terminal, -q, the exit code of a run that
// did nothing or skipped something, -g without a value, and stored names
// shown with their control characters escaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/StandardFixture.h"
#include "support/TestSupport.h"

using namespace qeltest;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UnixCommandLine : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "notes.txt", TextBytes(4000, 1));
        WriteFile(dir / "jquery.min.js", TextBytes(3000, 2));
        WriteFile(dir / "-dash.txt", TextBytes(500, 3));
        WriteFile(dir / "a:b,c;d=e+f.txt", TextBytes(700, 4));
        ASSERT_EQ(Run({"a", "arc", "notes.txt", "jquery.min.js"}).exitCode, 0);
    }
    RunResult Run(const std::vector<std::string>& args, const std::string& input = "",
                  Streams streams = Streams::Separate) {
        return RunQel(args, dir.path(), input, streams);
    }
    ScratchDir dir;
};

// One row per command line: its exit code and a text each stream must hold
// (or, for stdout, must not hold).
TEST_F(UnixCommandLine, ArgumentFormsStreamsAndExitCodes) {
    const std::string absolute = (dir / "abs.qel").string();
    WriteFile(dir / "bad.qel", std::string("not an archive at all"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;     // standard output contains
        std::string err;     // standard error contains ("" : is empty)
        std::string notOut;  // standard output does not contain
    };
    const std::vector<Case> cases = {
        // Paths starting with '/' are paths; "--" ends the switches.
        {{"a", absolute, "notes.txt"}, 0, "Creating archive : " + absolute, "", ""},
        {{"a", "dash", "--", "-dash.txt"}, 0, "Adding -dash.txt", "", ""},
        {{"a", "punct", "a:b,c;d=e+f.txt", "*.min.js"}, 0, "Adding jquery.min.js", "", ""},
        // Errors and warnings on standard error only, with a newline.
        {{"t", "bad.qel"}, 7, "", "\nError:\nbad.qel\n is not .QEL archive \n", "Error"},
        {{"t", "missing"}, 5, "", "Can't find \nmissing.qel\n", "Error"},
        // Nothing done, or something skipped: exit 3 after a warning naming it.
        {{"a", "new", "none.txt"}, 3, "  0 file(s)", "Warning: none.txt: no such file\n", ""},
        {{"a", "arc", "notes.txt", "gone.txt"}, 3, "Adding notes.txt", "Warning: gone.txt: no such file\n", ""},
        {{"t", "arc", "*.none"}, 3, "", "Warning: *.none: no member matches\n", ""},
        {{"x", "-oout", "arc", "nothing"}, 3, "", "Warning: nothing: no member matches\n", ""},
        {{"d", "arc", "*.none"}, 3, "", "Warning: *.none: no member matches\n", ""},
        {{"l", "arc", "*.none"}, 0, "No files", "", ""},
        // -q: only errors, warnings and questions.
        {{"t", "-q", "arc"}, 0, "", "", "Testing"},
        {{"t", "arc", "-q", "*.none"}, 3, "", "Warning: *.none: no member matches\n", "QEL"},
        // -o is created with its parents; paths are shown with '/'.
        {{"x", "-onew/deep/out", "arc"}, 0, "Extracting new/deep/out/notes.txt", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, c.out)) << r.out;
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
        if (!c.notOut.empty()) EXPECT_FALSE(Contains(r.out, c.notOut)) << r.out;
        if (!r.err.empty()) EXPECT_EQ(r.err.back(), '\n');
    }
    EXPECT_EQ(ReadFile(dir / "new" / "deep" / "out" / "notes.txt"), TextBytes(4000, 1));
    EXPECT_FALSE(fs::exists(dir / "new.qel"));
    const RunResult list = Run({"l", "dash"});
    EXPECT_TRUE(Contains(list.out, "-dash.txt"));
}

TEST_F(UnixCommandLine, PercentagesOnlyOnATerminal) {
    WriteFile(dir / "big.txt", TextBytes(400000, 5));
    const RunResult pipe = Run({"a", "piped", "big.txt"});
    ASSERT_EQ(pipe.exitCode, 0);
    EXPECT_FALSE(Contains(pipe.out, "\b")) << pipe.out;
    EXPECT_TRUE(Contains(pipe.out, "Adding big.txt")) << pipe.out;

    const RunResult terminal = Run({"a", "shown", "big.txt"}, "", Streams::Terminal);
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    EXPECT_TRUE(Contains(terminal.out, "%\b\b\b\b")) << terminal.out;

    const RunResult quiet = Run({"a", "-q", "quiet", "big.txt"}, "", Streams::Terminal);
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
}

// -g alone reads the password (here from standard input, as the test has no
// terminal): twice when writing, once when reading; it is never printed.
TEST_F(UnixCommandLine, PasswordAskedWhenNotGiven) {
    RunResult r = Run({"a", "-g", "secret", "notes.txt"}, "Hidden_pw\nHidden_pw\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Run({"t", "-gHidden_pw", "secret"}).exitCode == 0);
    r = Run({"t", "-g", "secret"}, "Hidden_pw\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = Run({"t", "-g", "secret"}, "wrong\n");
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "Hidden_pw"));

    r = Run({"a", "-g", "other", "notes.txt"}, "one\ntwo\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "The passwords differ")) << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "one"));
    EXPECT_FALSE(fs::exists(dir / "other.qel"));
}

// Runs qel with a pseudo-terminal as its controlling terminal (and its
// standard streams), answering each prompt of answers in turn once it
// appears. Returns everything the terminal showed and the exit code; -1 when
// a prompt did not come within ten seconds.
int RunOnTerminal(const std::vector<std::string>& args, const fs::path& cwd,
                  const std::vector<std::pair<std::string, std::string>>& answers, std::string& shown) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const std::string slave = ptsname(master);
    std::string binary = QelBinary();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int terminal = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        if (terminal < 0) _exit(127);
        dup2(terminal, 0);
        dup2(terminal, 1);
        dup2(terminal, 2);
        close(master);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<std::string> copy = args;
        std::vector<char*> argv{binary.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    size_t next = 0;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        shown.append(buffer, static_cast<size_t>(n));
        if (next < answers.size() && shown.find(answers[next].first) != std::string::npos &&
            shown.rfind(answers[next].first) + answers[next].first.size() == shown.size()) {
            const std::string& line = answers[next].second;
            if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
            ++next;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// On a terminal, -g alone asks without echo: twice when writing.
TEST_F(UnixCommandLine, PasswordIsReadFromTheTerminalWithoutEcho) {
    std::string shown;
    const int code = RunOnTerminal({"a", "-g", "tty", "notes.txt"}, dir.path(),
                                   {{"Password: ", "Tty_secret\n"}, {"Repeat password: ", "Tty_secret\n"}}, shown);
    ASSERT_EQ(code, 0) << shown;
    EXPECT_NE(shown.find("Password: "), std::string::npos);
    EXPECT_EQ(shown.find("Tty_secret"), std::string::npos) << shown;
    EXPECT_EQ(Run({"t", "-gTty_secret", "tty"}).exitCode, 0);
    EXPECT_EQ(Run({"t", "-gother", "tty"}).exitCode, 4);
}

TEST_F(UnixCommandLine, ControlCharactersOfNamesAreShownEscaped) {
    const std::string evil = "clear\x1b[2J\rtitle\x7f.txt";
    WriteFile(dir / evil, std::string("data"));
    RunResult r = Run({"a", "evil", "clear*"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* command : {"l", "v", "t"}) {
        r = Run({command, "evil"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Contains(r.out, "clear\\033[2J\\rtitle\\177.txt")) << r.out;
        EXPECT_EQ(r.out.find_first_of("\x1b\r\x7f"), std::string::npos) << command;
    }
    fs::remove(dir / evil);
    r = Run({"x", "evil"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFile(dir / evil), Bytes({'d', 'a', 't', 'a'}));  // the name on disk is unchanged
}

// The names stored in a standard archive, in file order.
std::vector<std::string> Stored(const fs::path& archive) {
    const Bytes a = ReadFile(archive);
    std::vector<std::string> names;
    for (size_t at : qelstd::ItemOffsets(a)) names.push_back(qelstd::ItemName(a, at));
    return names;
}

// File arguments: a directory, a path with a directory part (stored as
// given, less any leading '/' and ".." components), a plain mask as ever;
// and the masks of x and d with a directory part against the stored path.
TEST(UnixArguments, DirectoriesAndPathsAreStoredAsGiven) {
    ScratchDir dir;
    const fs::path work = dir / "work";
    for (const char* f : {"top.txt", "docs/a.txt", "docs/sub/b.txt", "src/x.c", "src/y.h", "src/deep/z.c"}) {
        fs::create_directories((work / f).parent_path());
        WriteFile(work / f, std::string("content of ") + f);
    }
    fs::create_directories(dir / "notes");
    WriteFile(dir / "notes" / "todo.txt", std::string("todo"));
    const std::string absolute = (dir / "notes" / "todo.txt").string();
    const std::string absoluteStored = [&] {
        std::string s = absolute.substr(1);
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> stored;
        std::string warning;  // "" for none
    };
    const std::vector<Case> cases = {
        {{"docs"}, {"docs\\a.txt", "docs\\sub\\b.txt"}, ""},
        {{"docs/"}, {"docs\\a.txt", "docs\\sub\\b.txt"}, ""},
        {{"src/*.c"}, {"src\\x.c"}, ""},
        {{"-r", "src/*.c"}, {"src\\deep\\z.c", "src\\x.c"}, ""},
        {{"./src/y.h", "top.txt"}, {"top.txt", "src\\y.h"}, ""},
        {{"../notes/todo.txt"}, {"notes\\todo.txt"}, "Warning: removing '..' components from stored names\n"},
        {{absolute}, {absoluteStored}, "Warning: removing leading '/' from stored names\n"},
        {{"-r", "*.txt"}, {"docs\\a.txt", "docs\\sub\\b.txt", "top.txt"}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const std::string name = "arc" + std::to_string(n++);
        std::vector<std::string> args{"a", name};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunQel(args, work, "", Streams::Separate);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.err, c.warning);
        EXPECT_EQ(Stored(work / (name + ".qel")), c.stored);
    }

    // Extraction recreates a stripped path below the output directory.
    RunResult r = RunQel({"x", "-oout", "arc5"}, work);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadFile(work / "out" / "notes" / "todo.txt"), Bytes({'t', 'o', 'd', 'o'}));
    // A mask with a directory part matches the stored path, either case and
    // either separator; one without matches the name part.
    r = RunQel({"x", "-oout2", "arc0", "DOCS/SUB/*"}, work);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::exists(work / "out2" / "docs" / "sub" / "b.txt"));
    EXPECT_FALSE(fs::exists(work / "out2" / "docs" / "a.txt"));
    r = RunQel({"d", "arc0", "docs/a.txt"}, work);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Stored(work / "arc0.qel"), std::vector<std::string>{"docs\\sub\\b.txt"});
    r = RunQel({"d", "arc7", "b.txt"}, work);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Stored(work / "arc7.qel"), (std::vector<std::string>{"docs\\a.txt", "top.txt"}));

    // Updating replaces the items whose stored names the new walk yields.
    WriteFile(work / "docs" / "a.txt", std::string("changed"));
    r = RunQel({"a", "arc1", "docs"}, work);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Stored(work / "arc1.qel"), (std::vector<std::string>{"docs\\a.txt", "docs\\sub\\b.txt"}));

    // A name that matches nothing is reported, whatever its form.
    r = RunQel({"a", "none", "nodir/x.txt", "docs/*.none"}, work, "", Streams::Separate);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "Warning: nodir/x.txt: no such file\nWarning: docs/*.none: no such file\n");
}

// A directory the walk cannot read is reported with its cause; the rest is
// archived and the run ends with the skip code.
TEST(UnixArguments, UnreadableDirectoryIsReportedAndSkipped) {
    ScratchDir dir;
    for (const char* f : {"a.txt", "locked/b.txt", "open/c.txt"}) {
        fs::create_directories((dir / f).parent_path());
        WriteFile(dir / f, std::string("data"));
    }
    // A run walks twice: first for files too large to store (the current
    // directory, locked, open), then to add them; the fifth directory opened
    // is "locked" in the walk that adds.
    const RunResult r = RunQelWithEnvironment({"a", "-r", "arc"}, dir.path(), {"QEL_TEST_FAIL=opendir:5"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("Warning: Skipped directory locked: Permission denied\n"), std::string::npos) << r.out;
    EXPECT_EQ(Stored(dir / "arc.qel"), (std::vector<std::string>{"a.txt", "open\\c.txt"}));
}

}  // namespace
