/*
 * Carries a failure from the point where it happens to the code that reports it, as owned message
 * text, as a numbered file-error cause, or as an out-of-memory exception. A failing system call's
 * error number is reduced by MapSystemError to a cause from 0 to 14, which CauseName and CauseText
 * then use as a table index. The two tables and the switch therefore share one numbering and must
 * change together.
 */
#include "core/Exceptions.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/Platform.h"

TTException::~TTException() = default;
TTExceptionCode::~TTExceptionCode() = default;
TTExceptionCodeMessage::~TTExceptionCodeMessage() = default;
TTDamagedDataException::~TTDamagedDataException() = default;
TTMemoryException::~TTMemoryException() = default;

namespace {
// The message is copied with malloc rather than new, so that building an
// exception never re-enters the allocation-failure handler. When even that
// copy fails the message is this empty text.
char gEmptyMessage[1] = {0};

// A null text is stored as an empty string. The result is either a malloc block or the shared
// gEmptyMessage, and the destructor tells them apart by address.
char* CopyText(const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) return gEmptyMessage;
    std::memcpy(copy, text, n + 1);
    return copy;
}
}  // namespace

TTExceptionMessage::TTExceptionMessage(const char* text) : message(CopyText(text)) {}

// Each copy gets its own text, because both objects free theirs on destruction.
TTExceptionMessage::TTExceptionMessage(const TTExceptionMessage& other)
    : TTException(other), message(CopyText(other.message)) {}

TTExceptionMessage::~TTExceptionMessage() {
    if (message != gEmptyMessage) std::free(message);
}

// Both error numbers are read before anything else can overwrite them; MapSystemError only
// computes.
TTFileException::TTFileException() : cause(MapSystemError(GetLastError())), systemError(GetLastErrno()) {}
TTFileException::~TTFileException() = default;

const char* TTFileException::CauseName() const {
    static const char* const kNames[] = {
        "none",           "generic",       "fileNotFound",     "badPath",      "tooManyOpenFiles",
        "accessDenied",   "invalidFile",   "removeCurrentDir", "directoryFull", "badSeek",
        "hardIO",         "sharingViolation", "lockViolation", "diskFull",     "endOfFile",
    };
    if (cause < 0 || cause > 14) return "generic";
    return kNames[cause];
}

// An exception built from a bare cause has systemError 0 and takes the table text: cause 3 gives
// "bad path".
std::string TTFileException::CauseText() const {
    if (systemError != 0) return std::strerror(systemError);
    static const char* const kTexts[] = {
        "no error",         "unknown failure",      "no such file or directory",
        "bad path",         "too many open files",  "permission denied",
        "invalid file",     "cannot remove the current directory", "directory full",
        "bad seek",         "input/output error",   "the file is in use by another process",
        "lock violation",   "no space left on device", "unexpected end of file",
    };
    if (cause < 0 || cause > 14) return kTexts[1];
    return kTexts[cause];
}

// Unlisted numbers become 1, "generic". For example, 32 maps to 11, "sharingViolation", which
// FileErrorExitCode turns into exit code 31.
int32_t MapSystemError(uint32_t number) {
    switch (number) {
    case 0:
        return 0;
    case 2: case 6: case 18: case 107:
        return 2;
    case 3: case 15: case 17: case 34: case 52: case 53: case 55: case 67: case 70: case 85:
    case 111: case 123: case 124: case 125: case 144: case 154: case 161: case 206: case 208:
    case 267:
        return 3;
    case 4: case 36: case 68: case 113:
        return 4;
    case 5: case 12: case 19: case 29: case 54: case 58: case 64: case 65: case 71: case 80:
    case 82: case 86: case 170: case 183: case 999:
        return 5;
    case 11: case 26: case 60: case 66: case 114: case 182: case 191: case 193:
        return 6;
    case 16: case 145:
        return 7;
    case 62:
        return 8;
    case 24: case 25: case 27: case 30: case 131: case 132:
        return 9;
    case 20: case 21: case 22: case 23: case 57: case 59: case 88: case 117: case 995: case 996:
    case 997:
        return 10;
    case 32:
        return 11;
    case 33: case 108: case 167:
        return 12;
    case 39: case 112:
        return 13;
    case 38:
        return 14;
    default:
        return 1;
    }
}

namespace {
// Must not return: operator new would call the handler again and retry the allocation.
[[noreturn]] void RaiseMemoryException() { throw TTMemoryException(); }
}  // namespace

// The handler is process-wide, so nested guards must be destroyed in reverse order.
TTNewHandlerGuard::TTNewHandlerGuard() : previous(std::set_new_handler(RaiseMemoryException)) {}

TTNewHandlerGuard::~TTNewHandlerGuard() { std::set_new_handler(previous); }
