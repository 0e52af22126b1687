// The command-line outcomes of the real binary: texts and exit codes for
// usage, parse errors and missing archives, and that nothing is written to
// disk when a command line is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace qeltest;

namespace {

const char kBannerStart[] = "\nQEL ";
// The tests pin only the first line and the last two lines of the usage text, so the lines between
// may change without touching them.
const char kUsageStart[] = "Usage: QEL <command> [<switches>...] <archive_name> [<file_names>...]\n";
const char kUsageEnd[] = "  -s: Solid mode\n  -y: assume Yes on all queries\n";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Counts the entries directly inside dir, files and directories alike, without going down. The
// tests compare the result with what they put there themselves.
size_t EntryCount(const std::filesystem::path& dir) {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
}

TEST(CliUsage, NoArgumentsPrintBannerAndUsage) {
    ScratchDir dir;
    const RunResult r = RunQel({}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(r.out.starts_with(kBannerStart)) << r.out;
    // The banner is one line, followed directly by the usage text.
    const size_t bannerEnd = r.out.find('\n', 1);
    // The output opens with a newline, so the search for the end of the banner line began at index
    // 1; from index 0 it would have found that first one.
    EXPECT_TRUE(Contains(r.out.substr(0, bannerEnd), "QEL 1."));
    // sizeof counts the closing zero of the literal, hence the - 1.
    EXPECT_EQ(r.out.substr(bannerEnd + 1, sizeof kUsageStart - 1), kUsageStart);
    EXPECT_TRUE(r.out.ends_with(kUsageEnd));
}

TEST(CliUsage, HelpSwitchesPrintUsageWhateverElseIsGiven) {
    ScratchDir dir;
    // Help wins over everything beside it: a missing archive after x and even the unknown command
    // zz still end with 0. The letter's case does not matter.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-?"}, {"--help"}, {"-H"}, {"x", "-?", "missing"}, {"zz", "-h", "a", "*.txt"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult r = RunQel(args, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Contains(r.out, kUsageStart));
        EXPECT_TRUE(r.out.ends_with(kUsageEnd));
        EXPECT_FALSE(Contains(r.out, "ERROR"));
    }
}

TEST(CliUsage, HelpAndVersionGoToStandardOutput) {
    ScratchDir dir;
    const RunResult help = RunQel({"--help"}, dir.path(), "", Streams::Separate);
    const RunResult h = RunQel({"-h"}, dir.path(), "", Streams::Separate);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, h.out);
    EXPECT_EQ(help.err, "");
    const RunResult version = RunQel({"--version"}, dir.path(), "", Streams::Separate);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(version.out.starts_with("QEL 1.")) << version.out;
    // Two newlines mean two complete lines. Unlike the banner, the version text has no empty line
    // in front.
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 2);
    // After "--" they are names like any other.
    const RunResult name = RunQel({"l", "--", "--help"}, dir.path(), "", Streams::Separate);
    // The switch is taken as an archive name, gets .qel added, and fails like any archive that
    // cannot be found.
    EXPECT_EQ(name.exitCode, 5);
    EXPECT_TRUE(name.err.ends_with("Can't find \n--help.qel\n")) << name.err;
}

TEST(CliErrors, UnparsableArgumentsExitWith19WithoutUsage) {
    ScratchDir dir;
    WriteFile(dir / "f.txt", "data");
    // The cases include switches without their value, switches with surplus characters, and
    // switches given twice, where -r and -R count as the same one.
    const std::vector<std::vector<std::string>> cases = {
        {"a", "-md25", "arc", "f.txt"}, {"a", "-m", "arc"},   {"a", "-md", "arc"},
        {"-help"},                      {"a", "-ry", "arc"},  {"a", "-r", "-R", "arc"},
        {"x", "-o", "arc"},             {"a", "-qq", "arc"},  {"a", "arc", "-s", "-s"},
        {"a", "-r/y", "arc"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back().substr(0, 20));
        const RunResult r = RunQel(args, dir.path(), "", Streams::Separate);
        EXPECT_EQ(r.exitCode, 19);
        EXPECT_EQ(r.err, "\nError:\nIncorrect command line\n");
        EXPECT_FALSE(Contains(r.out, kUsageStart));
    }
    // The one entry is f.txt from above; not even arc.qel was begun.
    EXPECT_EQ(EntryCount(dir.path()), 1u);  // nothing written
}

TEST(CliErrors, UsageErrorsExitWith1AndShowTheUsage) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A command is a single letter, so add and ax are refused although they begin with a valid
    // one. A mask that contains a backslash is refused as well.
    const std::vector<Case> cases = {
        {{"a"}, "Incorrect command line"},
        {{"-y", "x"}, "Incorrect command line"},
        {{std::string(1200, 'a')}, "Incorrect command line"},
        {{"a", "arc", "sub\\*.txt"}, "Incorrect file mask"},
        {{"add", "arc"}, "Incorrect command"},
        {{"ax", "arc"}, "Incorrect command"},
        {{"q", "arc"}, "Incorrect command"},
        {{"add", "arc", "a\\b"}, "Incorrect file mask"},  // masks are checked first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0].substr(0, 10) + " " + c.message);
        const RunResult r = RunQel(c.args, dir.path(), "", Streams::Separate);
        // "Incorrect command line" also appears with code 19 for arguments that cannot be parsed,
        // but under "Error:" and without the usage. Here the heading is "ERROR:" and the usage
        // follows.
        EXPECT_EQ(r.exitCode, 1);
        // The banner on standard output; the error and the usage on standard error.
        EXPECT_TRUE(r.out.starts_with(kBannerStart));
        EXPECT_FALSE(Contains(r.out, "ERROR"));
        EXPECT_TRUE(r.err.starts_with(std::string("\nERROR: ") + c.message + " \n\n" + kUsageStart)) << r.err;
        EXPECT_TRUE(r.err.ends_with(kUsageEnd));
    }
    EXPECT_EQ(EntryCount(dir.path()), 0u);
}

TEST(CliErrors, MissingArchiveExitsWith5ForEveryReadingCommandAndDelete) {
    ScratchDir dir;
    // The commands work in either letter case, hence X and L. The command a is absent because it
    // creates an archive that does not exist.
    for (const char* command : {"x", "e", "t", "l", "v", "d", "X", "L"}) {
        SCOPED_TRACE(command);
        const RunResult r = RunQel({command, "missing"}, dir.path());
        EXPECT_EQ(r.exitCode, 5);
        EXPECT_TRUE(r.out.ends_with("\nError:\nCan't find \nmissing.qel\n")) << r.out;
    }
    // A name that already has an extension is kept, so the message says arc.zip and not
    // arc.zip.qel.
    const RunResult r = RunQel({"t", "arc.zip", "*.TXT"}, dir.path());
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(r.out.ends_with("Can't find \narc.zip\n"));
    // The extracting commands x and e also fail before they create anything.
    EXPECT_EQ(EntryCount(dir.path()), 0u);
}

TEST(CliErrors, PercentInArchiveNameIsPrintedLiterally) {
    ScratchDir dir;
    // Used as a printf format, this name would read arguments that were never passed, and %n would
    // even write through one of them.
    const RunResult r = RunQel({"l", "100%s%n%d"}, dir.path());
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(r.out.ends_with("Can't find \n100%s%n%d.qel\n")) << r.out;
}

}  // namespace
