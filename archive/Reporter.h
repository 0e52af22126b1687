#pragma once
// Everything an archive operation shows or asks goes through a reporter:
// status lines, listings and totals, the running percentage, warnings, and
// the questions before an existing file is replaced. The operations never
// touch the console themselves; the front end decides where each kind of
// output goes (and whether it goes anywhere), and tests pass a recording
// reporter.
#include <cstdint>
#include <string>
#include <string_view>

class TTReporter {
public:
    virtual ~TTReporter() = default;

    // Status lines, listings and totals, exactly as the operation formats them.
    virtual void Print(std::string_view text) = 0;
    // A stored or file name as it is to be shown inside printed text. The
    // bytes stored and the names used on disk never pass through here.
    virtual std::string Shown(std::string_view name) { return std::string(name); }
    // The running percentage of the work in progress; the next printed text
    // overwrites it.
    virtual void Progress(uint32_t percent) = 0;
    // A warning (one line, no newline).
    virtual void Warning(std::string_view text) = 0;
    // A yes/no question; true for yes.
    virtual bool Ask(std::string_view question) = 0;
    // Prints prompt and reads one line (the whole line, spaces included,
    // without its newline); empty at end of input.
    virtual std::string AskLine(std::string_view prompt) = 0;

    // Something the user asked for was left out (a member that cannot be
    // extracted, a directory that cannot be read, a name that matched
    // nothing): a warning naming it, remembered so that the run ends with
    // its own exit code.
    void Skip(std::string_view text) {
        skipped = true;
        Warning(text);
    }
    bool SkippedAnything() const { return skipped; }

private:
    bool skipped = false;
};
