/*
 * Checks console output and input byte for byte. The functions for percentages, padding and shown
 * names run through tables of cases; the reporter tests connect a TTConsoleReporter to temporary
 * streams, drive it and read back what it wrote. Answers to questions wait in a third stream,
 * filled before the reporter is built.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive/ReportedProgress.h"
#include "archive/StatusText.h"
#include "cli/Console.h"
#include "support/TestSupport.h"

namespace {

// A temporary stream; Text() returns everything written to it.
class MemoryFile {
public:
    // The rewind starts reading at the first byte and is also the repositioning C requires between
    // writing and reading one stream.
    explicit MemoryFile(const std::string& contents = "") : file(stream.get()) {
        std::fputs(contents.c_str(), file);
        std::rewind(file);
    }
    std::FILE* get() const { return file; }
    std::string Text() const {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    // Must stay above file: members are initialised in declaration order, and file takes its
    // pointer from stream.
    qeltest::ScratchStream stream;
    std::FILE* file;
};

TEST(Percent, Table) {
    struct Case { uint32_t a, b, expected; };
    // 3221225471 * 100 is 25 short of 75 * 4294967295 and truncates to 74; one more in a passes
    // it.
    const Case cases[] = {
        {0, 0, 100},
        {50, 200, 25},
        {199, 200, 99},  // truncated, not rounded
        {200, 200, 100},
        {0, 200, 0},
        {300, 200, 150},
        {3221225471u, 4294967295u, 74},
        {3221225472u, 4294967295u, 75},  // a * 100 needs more than 32 bits
        {4294967295u, 4294967295u, 100},
        {4294967295u, 1, 4294967295u},  // 429496729500 capped
        {7, 0, 100},                    // only damaged data gets here
    };
    for (const Case& c : cases) EXPECT_EQ(Percent(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

TEST(PrintPadded, PadsToTheColumnOfTheCurrentOrNextLine) {
    struct Case { size_t length; uint32_t column; size_t expected; };
    // Lines are 80 wide and at least two spaces are kept: 51 pads to 53, but 52 would leave one
    // space and goes on to 53 + 80 = 133.
    const Case cases[] = {
        {0, 53, 53},  {51, 53, 53},  {52, 53, 133}, {53, 53, 133},
        {73, 75, 75}, {74, 75, 155}, {10, 75, 75},  {131, 53, 133},
    };
    for (const Case& c : cases) {
        const std::string text(c.length, 'x');
        const std::string padded = PaddedText(text.c_str(), c.column);
        EXPECT_EQ(padded.size(), c.expected) << c.length << " to " << c.column;
        EXPECT_EQ(padded.substr(0, c.length), text);
        EXPECT_EQ(padded.find_first_not_of(' ', c.length), std::string::npos);
    }
}

TEST(PrintPadded, PrintsPercentSignsLiterally) {
    MemoryFile out, err;
    TTConsoleReporter console(out.get(), err.get());
    console.Print(PaddedText("Adding 100%s%n.txt", 53));
    const std::string text = out.Text();
    EXPECT_EQ(text.size(), 53u);
    EXPECT_EQ(text.rfind("Adding 100%s%n.txt  ", 0), 0u);
}

TEST(ProgressIndicator, ShowOverwritesItself) {
    MemoryFile out, err;
    TTConsoleReporter console(out.get(), err.get());
    console.SetShowProgress(true);
    TTReportedProgress progress(console, 1);
    progress.BeginProgress(200);
    // Progress takes the amount done so far, not an increment: 10 of 200 is 5%. The four
    // backspaces return over the four characters, so the next text covers them.
    progress.Progress(10);
    progress.Progress(200);
    EXPECT_EQ(out.Text(), "  5%\b\b\b\b100%\b\b\b\b");
}

TEST(AskYesNo, Answers) {
    struct Case { const char* input; bool yes; };
    // Must outlive cases, which keeps just the pointer from c_str.
    const std::string longWord(150, 'Y');
    // Leading white space, newlines included, is skipped and the whole first word decides, so yes
    // is not y. End of input counts as no.
    const Case cases[] = {
        {"y\n", true}, {"Y\n", true}, {"  \n\t y rest\n", true}, {"yes\n", false},
        {"n\n", false}, {"", false}, {"   ", false}, {longWord.c_str(), false},
    };
    for (const Case& c : cases) {
        MemoryFile in(c.input);
        MemoryFile out, err;
        TTConsoleReporter console(out.get(), err.get(), in.get());
        EXPECT_EQ(console.Ask("Overwrite"), c.yes) << c.input;
        EXPECT_EQ(out.Text(), "Overwrite (y/n)?");
        EXPECT_FALSE(console.AnswersAll());
    }
}

TEST(AskYesNo, AllAnswersEveryLaterQuestionWithoutReading) {
    MemoryFile in("a n n\n");
    MemoryFile out, err;
    TTConsoleReporter console(out.get(), err.get(), in.get());
    EXPECT_TRUE(console.Ask("First"));
    EXPECT_TRUE(console.AnswersAll());
    // The next waiting word is n, so a true result shows that the earlier a still answers.
    EXPECT_TRUE(console.Ask("Second"));
    EXPECT_EQ(out.Text(), "First (y/n)?Second (y/n)?Y\n");
    char word[10];
    EXPECT_EQ(ReadWord(word, sizeof word, in.get()), 1u);  // the input was left alone
    EXPECT_STREQ(word, "n");
}

TEST(AskLine, TakesTheWholeLineSpacesIncluded) {
    // The newline ending the answer n must not count as an empty file name.
    MemoryFile in("n\n  my new name.txt \r\n");
    MemoryFile out, err;
    TTConsoleReporter console(out.get(), err.get(), in.get());
    EXPECT_FALSE(console.Ask("Overwrite"));
    EXPECT_EQ(console.AskLine("Enter new filename: "), "  my new name.txt ");
    EXPECT_EQ(console.AskLine("Enter new filename: "), "");  // end of input
    EXPECT_EQ(out.Text(), "Overwrite (y/n)?Enter new filename: Enter new filename: ");
}

TEST(ShownName, EscapesControlCharactersAndShowsSlashes) {
    struct Case { std::string stored, shown; };
    // Control characters without a short escape become three octal digits: 0x7f is 127, or 177 in
    // octal. Stored backslashes turn into slashes, so a backslash in the result marks an escape.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"dir\\sub\\f.txt", "dir/sub/f.txt"},
        {"\033]0;title\a", "\\033]0;title\\a"},
        {"a\rb\nc\td", "a\\rb\\nc\\td"},
        {std::string("x\0y", 3), "x\\000y"},
        {"\x7f\x1f", "\\177\\037"},
        {"caf\xc3\xa9 100%s", "caf\xc3\xa9 100%s"},  // UTF-8 and '%' unchanged
    };
    for (const Case& c : cases) EXPECT_EQ(ShownName(c.stored), c.shown) << c.shown;
}

// What reaches each stream: status text on standard output, warnings on
// standard error; with -q only warnings (and questions); the percentage only
// where it is asked for (a terminal).
TEST(ConsoleReporter, StreamsQuietAndProgress) {
    struct Case { bool quiet, progress; const char* out; };
    // The four characters of "  Ok" exactly cover " 50%" after the backspaces. Quiet wins over
    // progress when both are set.
    const Case cases[] = {
        {false, false, "Adding a   Ok\n"},
        {false, true, "Adding a  50%\b\b\b\b  Ok\n"},
        {true, true, ""},
    };
    for (const Case& c : cases) {
        MemoryFile out, err;
        TTConsoleReporter console(out.get(), err.get());
        console.SetQuiet(c.quiet);
        console.SetShowProgress(c.progress);
        console.Print("Adding a ");
        console.Progress(50);
        console.Print("  Ok\n");
        console.Skip("Skipped ..: the name leads outside the output directory");
        EXPECT_EQ(out.Text(), c.out);
        EXPECT_EQ(err.Text(), "Warning: Skipped ..: the name leads outside the output directory\n");
        EXPECT_TRUE(console.SkippedAnything());
    }
}

TEST(ReadWord, CutsLongWordsAndReportsTheirLength) {
    MemoryFile in("  abcdefghij  next");
    // Room for four characters and the terminating zero. A result of sizeof word or more means the
    // word was cut; its rest is still consumed, so the next call starts at "next".
    char word[5];
    EXPECT_EQ(ReadWord(word, sizeof word, in.get()), 10u);
    EXPECT_STREQ(word, "abcd");
    EXPECT_EQ(ReadWord(word, sizeof word, in.get()), 4u);
    EXPECT_STREQ(word, "next");
    EXPECT_EQ(ReadWord(word, sizeof word, in.get()), 0u);
    EXPECT_STREQ(word, "");
}

TEST(ReportArchive, PrintsNameLiterally) {
    EXPECT_EQ(ArchiveLine("Processing", "a%s%d.qel"), "Processing archive: a%s%d.qel\n");
}

}  // namespace
