/*
 * Checks the exit code and the printed text that RunReportingErrors produces for a normal return
 * and for each kind of exception. RunBody stores a test's body in currentBody, CallBody runs it
 * from inside RunReportingErrors, and the text written to a scratch stream comes back with the
 * code as an Outcome.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "cli/ErrorReport.h"
#include "core/Exceptions.h"
#include "support/TestSupport.h"

namespace {

// Hands the body to CallBody, whose main-like signature has no parameter for it. It holds one body
// at a time, so RunBody must set it before each run.
std::function<int()> currentBody;
int CallBody(int, char**) { return currentBody(); }

struct Outcome {
    int code;
    std::string printed;
};

Outcome RunBody(std::function<int()> body) {
    currentBody = std::move(body);
    qeltest::ScratchStream stream;
    std::FILE* out = stream.get();
    Outcome outcome;
    outcome.code = RunReportingErrors(CallBody, 0, nullptr, out);
    // Also flushes what was written, so that the loop reads all of it.
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) outcome.printed += static_cast<char>(c);
    return outcome;
}

TEST(ErrorReport, EachExceptionMeetsItsHandler) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int code;
        std::string printed;
    };
    // File errors return 20 plus their cause: 13 gives 33. The cast to the base makes throw copy
    // just the TTExceptionMessage part, so code 5 is lost and the result is 1.
    const std::vector<Case> cases = {
        {"success", [] { return 0; }, 0, ""},
        {"memory", []() -> int { throw TTMemoryException(); }, 2,
         "\nMEMORY ERROR! \n Can't allocate!\n"},
        {"code and message", []() -> int { throw TTExceptionCodeMessage(8, "Can not open a%sb.qel"); },
         8, "\nError:\nCan not open a%sb.qel\n"},
        {"code and message caught as its base",
         []() -> int { throw static_cast<const TTExceptionMessage&>(TTExceptionCodeMessage(5, "x")); },
         1, "\nError:\nx\n"},
        {"message", []() -> int { throw TTExceptionMessage("Deleting in solid archive is not supported"); },
         1, "\nError:\nDeleting in solid archive is not supported\n"},
        {"code", []() -> int { throw TTExceptionCode(7); }, 7, "\nError\n"},
        {"damaged data", []() -> int { throw TTDamagedDataException(); }, 4, "\nError:\nCRC error\n"},
        {"damaged header", []() -> int { throw TTDamagedDataException("Bad archive header"); }, 4,
         "\nError:\nBad archive header\n"},
        {"disk full", []() -> int { throw TTFileException(13); }, 33,
         "\nFile Error: diskFull (no space left on device)\n"},
        {"cause none", []() -> int { throw TTFileException(0); }, 20, "\nFile Error: none (no error)\n"},
        {"end of file", []() -> int { throw TTFileException(14); }, 34,
         "\nFile Error: endOfFile (unexpected end of file)\n"},
        {"named, with the system's words",
         []() -> int {
             TTFileException e(5);
             // With a system error set, the system's words replace the description of the cause in
             // the brackets.
             e.systemError = 13;  // EACCES
             // The first name given stays. It is printed with a slash for the backslash and \033
             // for the control character.
             e.NameFile("docs\\secret\x1b.txt");
             e.NameFile("later name is ignored");
             throw e;
         },
         25, "\nFile Error: accessDenied: docs/secret\\033.txt (Permission denied)\n"},
        {"plain", []() -> int { throw TTException(); }, 1, ""},
        {"foreign", []() -> int { throw std::runtime_error("boom"); }, 1, "\nError:\nboom\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunBody(c.body);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.printed, c.printed);
    }
}

TEST(ErrorReport, MessageOutlivesTheRaisersBuffer) {
    const Outcome outcome = RunBody([]() -> int {
        std::string name = "Can't find \narc%n.qel";
        // Unwinding destroys name before a handler outside this lambda runs, so the exception
        // needs its own copy of the text.
        throw TTExceptionCodeMessage(5, name.c_str());
    });
    EXPECT_EQ(outcome.code, 5);
    EXPECT_EQ(outcome.printed, "\nError:\nCan't find \narc%n.qel\n");
}

}  // namespace
