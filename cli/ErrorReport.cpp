#include "cli/ErrorReport.h"

#include <exception>

#include "core/Exceptions.h"

int RunReportingErrors(int (*body)(int, char**), int argc, char** argv, std::FILE* out) {
    int code;
    // A TTExceptionCodeMessage must meet its own handler before those of
    // its two bases.
    try {
        code = body(argc, argv);
    } catch (const TTMemoryException&) {
        std::fputs("\nMEMORY ERROR! \n Can't allocate!\n", out);
        code = ToInt(ExitCode::outOfMemory);
    } catch (const TTExceptionCodeMessage& e) {
        std::fputs("\nError:\n", out);
        std::fputs(e.message, out);
        code = e.code;
    } catch (const TTExceptionMessage& e) {
        std::fputs("\nError:\n", out);
        std::fputs(e.message, out);
        code = ToInt(ExitCode::failure);
    } catch (const TTExceptionCode& e) {
        std::fputs("\nError", out);
        code = e.code;
    } catch (const TTFileException& e) {
        std::fprintf(out, "\nFile Error:\n%s\n", e.CauseName());
        code = FileErrorExitCode(e.cause);
    } catch (const TTException&) {
        code = ToInt(ExitCode::failure);
    } catch (const std::exception& e) {
        // Not raised by the program itself; reported rather than letting the
        // process abort.
        std::fputs("\nError:\n", out);
        std::fputs(e.what(), out);
        code = ToInt(ExitCode::failure);
    }
    std::fflush(out);
    return code;
}
