/*
 * Tests the way from argument strings to the settings of an operation. SwitchParser sorts
 * arguments into switches and tokens, and ParseCommandLine builds on it: it takes the command and
 * archive name from the first two tokens and turns the others into masks. Settings that belong to
 * adding or extracting are filled in later by ApplyAddSettings and ApplyExtractSettings, which
 * read the same parser, so it has to outlive the parsing. The helpers that complete, replace and
 * relativise archive names are tested separately. Refused input shows up as a false result from
 * the parser and as an exception from ParseCommandLine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "core/Exceptions.h"
#include "core/Masks.h"
#include "platform/Platform.h"

namespace {

// One row of the parser table: the arguments, whether all of them are accepted, and what the
// parser must hold afterwards.
struct SwitchCase {
    std::vector<std::string> arguments;
    bool ok;
    std::vector<uint32_t> found;          // switches expected to be set
    std::vector<std::string> tokens;      // expected tokens (checked when ok)
};

// Feeds the arguments one by one, as the driver does; false as soon as one
// fails.
bool ParseAll(SwitchParser& parser, const std::vector<std::string>& arguments) {
    // The switch table has to be defined before the first Parse. The true passed below marks each
    // string as a whole argument, in which spaces do not separate names.
    parser.DefineStandard();
    for (const std::string& argument : arguments)
        if (!parser.Parse(argument.c_str(), true)) return false;
    return true;
}

TEST(SwitchParser, ParsesSwitchesAndTokens) {
    // Switch names ignore case, and a dash inside an argument starts the next switch, so "-r-y" is
    // two switches while "-ry" is an error. Both -md2 and -md256 exist, and "-md25" is refused
    // instead of being read as -md2 with a 5 left over. Giving a switch twice is an error even in
    // another case or within one argument. Of the switches that take text, -o and -mt need it,
    // while -g may stand alone.
    const std::vector<SwitchCase> cases = {
        {{"-MD256"}, true, {kSwitchMD256}, {}},
        // Only '-' starts a switch: '/' starts a path.
        {{"/md256"}, true, {}, {"/md256"}},
        {{"-Md256"}, true, {kSwitchMD256}, {}},
        {{"-md1024"}, true, {kSwitchMD1024}, {}},
        {{"-md2"}, true, {kSwitchMD2}, {}},
        {{"-mu10"}, true, {kSwitchMU10}, {}},
        {{"-r-y"}, true, {kSwitchRecurse, kSwitchYes}, {}},
        {{"-r/y"}, false, {}, {}},
        {{"-?"}, true, {kSwitchQuestion}, {}},
        {{"/h"}, true, {}, {"/h"}},
        {{"-q"}, true, {kSwitchQuiet}, {}},
        // -g alone asks for the password later.
        {{"-g"}, true, {kSwitchGarble}, {}},
        {{"-g "}, true, {kSwitchGarble}, {}},
        {{"-m0", "a"}, true, {kSwitchM0}, {"a"}},
        {{"-mx-mq-mg"}, true, {kSwitchMX, kSwitchMQ, kSwitchMG}, {}},
        {{"-mt8", "-m2"}, true, {kSwitchThreads, kSwitchM2}, {}},
        // Tokens: a whole argument is one token, spaces included.
        {{"a", "arc", "my file.txt"}, true, {}, {"a", "arc", "my file.txt"}},
        {{"  lead"}, true, {}, {"lead"}},
        {{""}, true, {}, {}},
        {{"   "}, true, {}, {}},
        // A leading quote: the token runs to the next quote; parsing goes on.
        {{"\"a b\" c"}, true, {}, {"a b", "c"}},
        {{"\"open"}, true, {}, {"open"}},
        {{"\""}, true, {}, {}},
        {{"-r x"}, true, {kSwitchRecurse}, {"x"}},
        // Syntax errors.
        {{"-md25"}, false, {}, {}},
        {{"-m"}, false, {}, {}},
        {{"-md"}, false, {}, {}},
        {{"-help"}, false, {}, {}},
        {{"-ry"}, false, {}, {}},
        {{"-"}, false, {}, {}},
        {{"--"}, false, {}, {}},
        {{"-x"}, false, {}, {}},
        {{"-md32"}, false, {}, {}},
        {{"-r", "-r"}, false, {}, {}},
        {{"-r", "-R"}, false, {}, {}},
        {{"-r-r"}, false, {}, {}},
        {{"-o"}, false, {}, {}},
        {{"-mt"}, false, {}, {}},
        {{"-gone", "-gtwo"}, false, {}, {}},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        SwitchParser parser;
        ASSERT_EQ(ParseAll(parser, c.arguments), c.ok);
        // After a refused argument the parser's contents are not specified here, so only accepted
        // rows are compared further.
        if (!c.ok) continue;
        // Goes through every switch and not just the expected ones, so that a switch set by
        // mistake is noticed too.
        for (uint32_t i = 0; i < kSwitchCount; ++i) {
            const bool expected = std::find(c.found.begin(), c.found.end(), i) != c.found.end();
            EXPECT_EQ(parser.Found(i), expected) << "switch " << i;
        }
        ASSERT_EQ(parser.TokenCount(), c.tokens.size());
        for (uint32_t i = 0; i < parser.TokenCount(); ++i) EXPECT_EQ(parser.Token(i), c.tokens[i]);
    }
}

TEST(SwitchParser, StringSwitchKeepsCaseDashesAndSlashesAndStopsAtSpace) {
    SwitchParser parser;
    // Inside the text of a switch, dashes and slashes are ordinary characters. The space ends the
    // password, and the rest of the argument is parsed on as a token.
    ASSERT_TRUE(ParseAll(parser, {"-gPa-s/S word", "-oOut/Dir"}));
    EXPECT_EQ(parser.Argument(kSwitchGarble), "Pa-s/S");
    EXPECT_EQ(parser.Argument(kSwitchOutput), "Out/Dir");
    ASSERT_EQ(parser.TokenCount(), 1u);
    EXPECT_STREQ(parser.Token(0), "word");
}

TEST(SwitchParser, PiecesOfTextSplitAtSpacesWhenNotWholeArguments) {
    SwitchParser parser;
    parser.DefineStandard();
    // With false the string is a piece of text: single or repeated spaces separate names, and
    // quotes keep "x y" together as one token.
    ASSERT_TRUE(parser.Parse("a -r arc  \"x y\" *.txt", false));
    EXPECT_TRUE(parser.Found(kSwitchRecurse));
    ASSERT_EQ(parser.TokenCount(), 4u);
    EXPECT_STREQ(parser.Token(0), "a");
    EXPECT_STREQ(parser.Token(1), "arc");
    EXPECT_STREQ(parser.Token(2), "x y");
    EXPECT_STREQ(parser.Token(3), "*.txt");
}

TEST(SwitchParser, TakesAnyNumberOfTokensThatNeverMove) {
    SwitchParser parser;
    parser.DefineStandard();
    ASSERT_TRUE(parser.Parse("first", true));
    // The address is kept on purpose. EXPECT_EQ on two char pointers compares addresses, so the
    // check after the loop fails if storing 5000 more tokens relocates the first one, even when
    // its text is unchanged.
    const char* first = parser.Token(0);
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(parser.Parse("t", true));
    EXPECT_EQ(parser.TokenCount(), 5001u);
    EXPECT_EQ(parser.Token(0), first);  // the mask list points into the tokens
    EXPECT_STREQ(first, "first");
}

TEST(SwitchParser, DefineDiscardsEarlierState) {
    // "A" is also the beginning of "AB". For "-abX" the longer name has to win, with X as its
    // text, and the flag A must stay unset.
    const char* names[] = {"A", "AB"};
    const SwitchKind kinds[] = {SwitchKind::Flag, SwitchKind::String};
    SwitchParser parser;
    parser.Define(names, kinds, 2);
    ASSERT_TRUE(parser.Parse("-abX tok", true));
    EXPECT_FALSE(parser.Found(0));
    EXPECT_EQ(parser.Argument(1), "X");
    // Defining the same table again has to clear found switches and tokens alike.
    parser.Define(names, kinds, 2);
    EXPECT_FALSE(parser.Found(1));
    EXPECT_EQ(parser.TokenCount(), 0u);
}

TEST(ArchiveNames, CompletionKeepsAnyExtension) {
    // ".qel" is added only if the last path component holds no dot. The dot in "dir.d/arc" belongs
    // to the directory and does not count, whereas "arc." and ".hidden" are left alone. A slash, a
    // backslash or a drive colon ends the directory part.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ARC", "ARC.qel"},
        {"arc.zip", "arc.zip"},
        {"arc.qel", "arc.qel"},
        {"dir.d/arc", "dir.d/arc.qel"},
        {"dir.d\\arc", "dir.d\\arc.qel"},
        {"C:arc", "C:arc.qel"},
        {"a.b.c", "a.b.c"},
        {"arc.", "arc."},
        {".hidden", ".hidden"},
        {"100%", "100%.qel"},
    };
    for (const auto& [name, completed] : cases) EXPECT_EQ(CompleteArchiveName(name), completed);
}

TEST(ArchiveNames, TemporaryNameReplacesTheExtensionInTheSameDirectory) {
    // Only the last extension is replaced, so arc.tar.gz becomes arc.tar.$$$. For a name that
    // already ends in .$$$ the replacement would give the archive's own name, so the extension is
    // appended instead.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\DATA\\SET.QEL", "C:\\DATA\\SET.$$$"},
        {"arc.qel", "arc.$$$"},
        {"arc.tar.gz", "arc.tar.$$$"},
        {"dir.d/arc.qel", "dir.d/arc.$$$"},
        {"arc.$$$", "arc.$$$.$$$"},  // never the archive itself
    };
    for (const auto& [name, temporary] : cases) EXPECT_EQ(TemporaryArchiveName(name), temporary);
}

TEST(ArchiveNames, WalkRelativeNameUsesBackslashesBelowTheCurrentDirectory) {
    EXPECT_EQ(WalkRelativeName("arc.qel"), "arc.qel");
    // The path is normalised first: "./" disappears and "x\.." cancels out. A path that leaves the
    // current directory, or the root itself, gives an empty string.
    EXPECT_EQ(WalkRelativeName("./sub/arc.qel"), "sub\\arc.qel");
    EXPECT_EQ(WalkRelativeName("sub\\x\\..\\arc.qel"), "sub\\arc.qel");
    EXPECT_EQ(WalkRelativeName("../outside.qel"), "");
    EXPECT_EQ(WalkRelativeName("/"), "");
}

// Runs ParseCommandLine on "qel" + arguments.
struct Parsed {
    // The masks point into the parser's tokens. The parser is declared before them and so is
    // destroyed after them.
    SwitchParser parser;
    TTMaskList masks;
    ArchiveSettings settings;
    // Own copies of the arguments, since argv needs writable strings that last as long as this
    // object.
    std::vector<std::string> storage;
    // Stays null when help was requested, or when ParseCommandLine throws before it returns.
    const char* command = nullptr;

    explicit Parsed(const std::vector<std::string>& arguments) : storage(arguments) {
        // Element 0 stands for the program name. No null pointer is added at the end, so the
        // parsing has to rely on the count.
        std::vector<char*> argv{const_cast<char*>("qel")};
        for (std::string& a : storage) argv.push_back(a.data());
        command = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parser, masks,
                                   settings);
    }
};

// Copies the used part of the chain into a vector so that it can be compared with a list.
std::vector<uint8_t> Chain(const MethodChain& chain) {
    return std::vector<uint8_t>(chain.methods, chain.methods + chain.count);
}

TEST(ParseCommandLine, SettingsFollowTableOrderNotCommandLineOrder) {
    struct Case {
        std::vector<std::string> arguments;
        uint16_t dictionaryKb;
        uint32_t memoryMb;
        std::vector<uint8_t> chain;
    };
    // When several switches of one group are given, the one that comes first in the table wins,
    // wherever it stands: "-md64 -md8" gives 8, and so does the reverse. Without a switch the
    // values are 1024, 10 and the chain 2, 1, 0. The methods from 3 up are put in front of that
    // chain, so -m9 gives 9, 2, 1, 0, while -m1 and -m0 shorten it.
    const std::vector<Case> cases = {
        {{"a", "arc"}, 1024, 10, {2, 1, 0}},
        {{"a", "-md64", "-md8", "arc"}, 8, 10, {2, 1, 0}},
        {{"a", "-md512", "arc", "-md1024"}, 512, 10, {2, 1, 0}},
        {{"a", "-mu32", "-mu4", "arc"}, 1024, 4, {2, 1, 0}},
        {{"a", "-mu32", "-mu16", "arc"}, 1024, 16, {2, 1, 0}},
        {{"a", "-mu10", "arc"}, 1024, 10, {2, 1, 0}},
        {{"a", "-m5", "-m0", "arc"}, 1024, 10, {0}},
        {{"a", "-m2", "-m9", "arc"}, 1024, 10, {2, 1, 0}},
        {{"a", "-m1", "arc"}, 1024, 10, {1, 0}},
        {{"a", "-m3", "arc"}, 1024, 10, {3, 2, 1, 0}},
        {{"a", "-m4", "arc"}, 1024, 10, {4, 2, 1, 0}},
        {{"a", "-m6", "-m9", "arc"}, 1024, 10, {6, 2, 1, 0}},
        {{"a", "-m9", "arc"}, 1024, 10, {9, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        Parsed p(c.arguments);
        ASSERT_STREQ(p.command, "A");
        // Dictionary, memory and method chain are read from the switches only here; parsing alone
        // does not settle them.
        ApplyAddSettings(p.parser, p.settings);
        EXPECT_EQ(p.settings.dictionarySizeKb, c.dictionaryKb);
        EXPECT_EQ(p.settings.memorySizeMb, c.memoryMb);
        EXPECT_EQ(Chain(p.settings.methodChain), c.chain);
    }
}

TEST(ParseCommandLine, FlagsAndOutputDirectory) {
    // The command is x, yet both Apply functions can be called, since they are given the parser
    // and the settings but not the command.
    Parsed p({"x", "-y", "-mq", "-mx", "-mg", "-oOut/Dir", "arc"});
    EXPECT_TRUE(p.settings.yesToAll);
    EXPECT_FALSE(p.settings.quick);  // read only when adding
    EXPECT_FALSE(p.settings.useOutputDirectory);
    // From here on the switches for adding take effect. The output directory is still unset until
    // ApplyExtractSettings runs.
    ApplyAddSettings(p.parser, p.settings);
    EXPECT_TRUE(p.settings.quick);
    EXPECT_TRUE(p.settings.maximize);
    EXPECT_TRUE(p.settings.guessMethod);
    ApplyExtractSettings(p.parser, p.settings);
    EXPECT_TRUE(p.settings.useOutputDirectory);
    EXPECT_STREQ(p.settings.outputDirectory, "Out/Dir");

    Parsed none({"x", "arc"});
    ApplyExtractSettings(none.parser, none.settings);
    EXPECT_FALSE(none.settings.useOutputDirectory);
    EXPECT_FALSE(none.settings.yesToAll);
}

TEST(ParseCommandLine, ThreadCount) {
    // Leading zeros are allowed as long as the text is no longer than four digits: "0256" is 256.
    const std::vector<std::pair<std::string, uint32_t>> good = {
        {"-mt1", 1}, {"-mt8", 8}, {"-MT16", 16}, {"-mt0256", 256}};
    for (const auto& [argument, expected] : good) {
        Parsed p({"t", argument, "arc"});
        EXPECT_EQ(p.settings.threadCount, expected) << argument;
    }
    Parsed none({"t", "arc"});
    EXPECT_EQ(none.settings.threadCount, 0u);  // the operation's default
    // The value has to be from 1 to 256 and consist of digits alone. "-mt-1" passes "-1" on as the
    // text of the switch and is refused as a number, and "00001" is refused for its length
    // although its value would be valid.
    for (const char* bad : {"-mt0", "-mt257", "-mtx", "-mt4x", "-mt-1", "-mt00001"}) {
        bool refused = false;
        try {
            Parsed p({"a", bad, "arc"});
        } catch (const TTExceptionCodeMessage& e) {
            // Only code 19 counts as the expected refusal; another code leaves the flag false and
            // fails the check below.
            refused = e.code == 19;
        }
        EXPECT_TRUE(refused) << bad;
    }
}

TEST(ParseCommandLine, UpperCasesTheCommandAndKeepsNamesAsGiven) {
    // The command is converted to upper case, but an unknown one is not refused here. The archive
    // name keeps its case and gets the extension.
    Parsed p({"add", "Arc", "*.txt", "read?e.md"});
    EXPECT_STREQ(p.command, "ADD");  // rejected later by the driver
    EXPECT_STREQ(p.settings.archiveName, "Arc.qel");
    EXPECT_STREQ(p.parser.Token(2), "*.txt");
    EXPECT_STREQ(p.parser.Token(3), "read?e.md");
    EXPECT_TRUE(p.masks.Matches("notes.txt"));
    // A question mark stands for one character and case is ignored, so read?e.md selects
    // README.md.
    EXPECT_TRUE(p.masks.Matches("README.md"));
    EXPECT_FALSE(p.masks.Matches("notes.dat"));
}

// The forms of a name argument: a path starting with '/', names after "--"
// that look like switches, and names Linux allows (several dots, punctuation,
// long arguments, many of them).
TEST(ParseCommandLine, NamesArePathsWhateverTheyHold) {
    const std::string longName(1500, 'n');
    // The first "--" ends the switches and is dropped; everything after it is a name, even a
    // second "--" and "-y". As the parser by itself refuses "--", ParseCommandLine has to deal
    // with it beforehand. The quote in the middle of an argument is part of the name, unlike a
    // leading one.
    Parsed p({"a", "-r", "/backup/docs.qel", "/home/me/notes.txt", "jquery.min.js", "a:b\"c+d,e;f=g|h",
              longName, "--", "-notes.txt", "--", "-y"});
    EXPECT_STREQ(p.command, "A");
    EXPECT_TRUE(p.parser.Found(kSwitchRecurse));
    EXPECT_FALSE(p.parser.Found(kSwitchYes));
    EXPECT_STREQ(p.settings.archiveName, "/backup/docs.qel");
    // Command, archive and seven names: of the eleven arguments, -r and the first "--" do not
    // become tokens.
    ASSERT_EQ(p.parser.TokenCount(), 9u);
    EXPECT_STREQ(p.parser.Token(2), "/home/me/notes.txt");
    EXPECT_EQ(p.parser.Token(5), longName);
    EXPECT_STREQ(p.parser.Token(6), "-notes.txt");
    EXPECT_STREQ(p.parser.Token(7), "--");
    EXPECT_STREQ(p.parser.Token(8), "-y");
    EXPECT_TRUE(p.masks.Matches("JQuery.Min.JS"));

    std::vector<std::string> many{"a", "arc"};
    for (int i = 0; i < 150; ++i) many.push_back("file" + std::to_string(i) + ".txt");
    Parsed glob(many);
    // 150 names plus command and archive; the mask of the last one has to be in effect as well.
    EXPECT_EQ(glob.parser.TokenCount(), 152u);
    EXPECT_TRUE(glob.masks.Matches("file149.txt"));
}

TEST(ParseCommandLine, TwoTokensSelectEverything) {
    // With no names after the archive, a mask for everything is supplied, so names with and
    // without a dot are selected.
    Parsed p({"l", "arc.zip"});
    EXPECT_STREQ(p.command, "L");
    EXPECT_STREQ(p.settings.archiveName, "arc.zip");
    EXPECT_TRUE(p.masks.Matches("anything"));
    EXPECT_TRUE(p.masks.Matches("a.b"));
}

TEST(ParseCommandLine, HelpWinsOverEverythingElse) {
    testing::internal::CaptureStdout();
    // The command is unknown and the archive name is missing, both of which would normally be
    // reported, but -? is answered first. It prints the usage to standard output, raises no error
    // and leaves the command null.
    Parsed p({"zz", "-?", "-mu4"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.command, nullptr);
    EXPECT_EQ(out.rfind("Usage: QEL <command> [<switches>...] <archive_name> [<file_names>...]\n", 0),
              0u);
}

// The error paths: what is raised and what is printed before.
TEST(ParseCommandLine, Errors) {
    // Too long only once the name has been completed: 256 letters plus the four characters of the
    // extension.
    const std::string longName(256, 'n');  // 260 characters with ".qel"
    struct Case {
        std::vector<std::string> arguments;
        int code;                 // 19: TTExceptionCodeMessage; 1: plain TTException
        const char* printed;      // start of the printed text (usage errors)
    };
    const std::vector<Case> cases = {
        {{"a", "-md25", "arc"}, 19, ""},
        {{"a", "arc", "-r", "-R"}, 19, ""},
        {{"a", longName}, 19, ""},
        {{"x", std::string("-o") + std::string(260, 'd'), "arc"}, 19, ""},
        {{}, 1, "\nERROR: Incorrect command line \n\nUsage: QEL "},
        {{"a"}, 1, "\nERROR: Incorrect command line \n\nUsage: QEL "},
        {{"-r", "arc"}, 1, "\nERROR: Incorrect command line \n\nUsage: QEL "},
        // A backslash cannot be stored in a name.
        {{"a", "arc", "sub\\*.txt"}, 1, "\nERROR: Incorrect file mask \n\nUsage: QEL "},
        {{"a", "arc", "*.txt", "a\\b"}, 1, "\nERROR: Incorrect file mask \n\nUsage: QEL "},
    };
    // Where a backslash separates directories (Windows) it is no part of a
    // name, and the masks holding one are paths.
    const bool backslashSeparates = std::strchr(kPathSeparators, '\\') != nullptr;
    for (const Case& c : cases) {
        // Cut to 80 characters, because some rows hold names of more than 250.
        SCOPED_TRACE(testing::PrintToString(c.arguments).substr(0, 80));
        if (backslashSeparates && std::string(c.printed).find("file mask") != std::string::npos) continue;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Remains 0 if nothing is thrown, which no row expects.
        int code = 0;
        std::string message;
        try {
            Parsed p(c.arguments);
        } catch (const TTExceptionCodeMessage& e) {
            code = e.code;
            message = e.message;
        } catch (const TTExceptionMessage&) {
            // No row expects -1, so this exception type fails the comparison below and is not
            // mistaken for a plain TTException.
            code = -1;
        } catch (const TTException&) {
            code = 1;
        }
        // Both captures are ended after the try block, so they are closed whether or not the
        // constructor threw.
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(out, "");  // usage errors go to standard error
        // The two kinds of error report differently. Code 19 carries its text in the exception and
        // prints nothing, while the plain exception carries no text and has printed message and
        // usage beforehand.
        if (c.code == 19) {
            EXPECT_EQ(message, "Incorrect command line");
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.rfind(c.printed, 0), 0u) << err.substr(0, 80);
        }
    }
}

TEST(Usage, TextIsExact) {
    testing::internal::CaptureStdout();
    PrintUsage();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with(
        "Usage: QEL <command> [<switches>...] <archive_name> [<file_names>...]\n"
        "Examples:  QEL a archive file*.doc, QEL e archive\n<Commands>\n  a: Add files to archive\n"));
    EXPECT_NE(out.find("\n     -m9: Intel x86 WIN32 EXE Files compression\n"), std::string::npos);
    EXPECT_NE(out.find("\n             must be 4,10(default),16,32\n"), std::string::npos);
    EXPECT_NE(out.find("\n  -q: Quiet: show only errors, warnings and questions\n"), std::string::npos);
    // The line count covers what the comparisons of beginning, middle and end leave out: adding or
    // removing a line of the help text means changing this number.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 33);
    EXPECT_TRUE(out.ends_with("  -s: Solid mode\n  -y: assume Yes on all queries\n"));
}

}  // namespace
