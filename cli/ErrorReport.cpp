/*
 * Turns whatever the command driver raises into a message and an exit code. A body that returns
 * normally passes its own result through and no message is written. Otherwise the first matching
 * handler sets the code, so derived types must stay above their bases.
 */
#include "cli/ErrorReport.h"

#include <exception>
#include <string>

#include "cli/Console.h"
#include "core/Exceptions.h"

namespace {

void PrintMessage(const char* message, std::FILE* out) {
    std::fputs("\nError:\n", out);
    std::fputs(message, out);
    std::fputs("\n", out);
}

}  // namespace

int RunReportingErrors(int (*body)(int, char**), int argc, char** argv, std::FILE* out) {
    int code;
    // A TTExceptionCodeMessage must meet its own handler before those of
    // its two bases.
    try {
        code = body(argc, argv);
    } catch (const TTMemoryException&) {
        std::fflush(stdout);
        // Fixed text only: building a string here could need the very memory that has run out.
        std::fputs("\nMEMORY ERROR! \n Can't allocate!\n", out);
        code = ToInt(ExitCode::outOfMemory);
    } catch (const TTExceptionCodeMessage& e) {
        std::fflush(stdout);
        PrintMessage(e.message, out);
        code = e.code;
    } catch (const TTExceptionMessage& e) {
        std::fflush(stdout);
        PrintMessage(e.message, out);
        code = ToInt(ExitCode::failure);
    } catch (const TTExceptionCode& e) {
        std::fflush(stdout);
        std::fputs("\nError\n", out);
        code = e.code;
    } catch (const TTFileException& e) {
        std::fflush(stdout);
        std::string line = std::string("\nFile Error: ") + e.CauseName();
        // With no name recorded, the line goes straight from the cause name to the bracketed text.
        if (!e.name.empty()) line += ": " + ShownName(e.name);
        line += " (" + e.CauseText() + ")\n";
        std::fputs(line.c_str(), out);
        code = FileErrorExitCode(e.cause);
    } catch (const TTException&) {
        // Nothing is printed here, so the exit code is the only sign of failure.
        code = ToInt(ExitCode::failure);
    } catch (const std::exception& e) {
        // Not raised by the program itself; reported rather than letting the
        // process abort.
        std::fflush(stdout);
        PrintMessage(e.what(), out);
        code = ToInt(ExitCode::failure);
    }
    // A caller may pass a buffered stream, so the message is pushed out before returning.
    std::fflush(out);
    return code;
}
