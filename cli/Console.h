#pragma once
// The console: the reporter every operation prints and asks through, and
// the rules of what reaches the terminal. Status lines, listings and totals
// go to standard output, warnings to standard error; the running percentage
// (with its backspaces) only when standard output is a terminal; with -q
// nothing but errors, warnings and questions. Stored names are shown with
// their control characters escaped and '/' between directories.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "archive/Reporter.h"

// The name as the console shows it: bytes below 0x20 and 0x7F escaped (\r,
// \n, \t, \b, \f, \v, \a and \ooo for the others, e.g. \033), and '\' (the
// archive's directory separator) shown as '/'.
std::string ShownName(std::string_view name);

// Reads one word from in (leading white space skipped, it ends at the next
// white space) into buffer, NUL-terminated. At most size - 1 bytes are
// kept; the rest of a longer word is consumed and dropped. Returns the
// word's whole length (more than size - 1 when it was cut), or 0 at end of
// input, when buffer is left empty.
uint32_t ReadWord(char* buffer, uint32_t size, std::FILE* in = stdin);

// Reads the rest of the current line (without its newline; a carriage
// return before it is dropped too). Empty at end of input.
std::string ReadLine(std::FILE* in = stdin);

class TTConsoleReporter : public TTReporter {
public:
    TTConsoleReporter(std::FILE* outStream = stdout, std::FILE* errorStream = stderr, std::FILE* inStream = stdin);

    // -q: only errors, warnings and questions.
    void SetQuiet(bool on) { quiet = on; }
    // Whether the running percentage is shown (by default: standard output
    // is a terminal).
    void SetShowProgress(bool on) { showProgress = on; }
    // -y: every question is answered yes without asking.
    bool AnswersAll() const { return answerAll; }

    void Print(std::string_view text) override;
    std::string Shown(std::string_view name) override { return ShownName(name); }
    void Progress(uint32_t percent) override;
    void Warning(std::string_view text) override;
    // Prints "<question> (y/n)?" and reads one word: "Y" is yes, "A" is yes
    // to this and every later question (which still print their text and
    // "Y\n"), anything else (also end of input) is no.
    bool Ask(std::string_view question) override;
    std::string AskLine(std::string_view prompt) override;

private:
    std::FILE* out;
    std::FILE* err;
    std::FILE* in;
    bool quiet = false;
    bool showProgress = false;
    bool answerAll = false;
    bool lineOpen = false;  // standard output has text after its last newline
};
