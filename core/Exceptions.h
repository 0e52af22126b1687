#pragma once
// The exception family of the program. Every failure is raised as one of
// these and turned into a message and an exit code by the driver.
#include <cstdint>
#include <string>

#include "core/ExitCodes.h"

class TTException {
public:
    TTException() = default;
    TTException(const TTException&) = default;
    virtual ~TTException();
};

class TTExceptionCode : public virtual TTException {
public:
    explicit TTExceptionCode(int32_t c) : code(c) {}
    explicit TTExceptionCode(ExitCode c) : code(ToInt(c)) {}
    ~TTExceptionCode() override;
    int32_t code;
};

class TTExceptionMessage : public virtual TTException {
public:
    // Stores a copy of text; the caller's buffer may be temporary.
    explicit TTExceptionMessage(const char* text);
    TTExceptionMessage(const TTExceptionMessage& other);
    TTExceptionMessage& operator=(const TTExceptionMessage&) = delete;
    ~TTExceptionMessage() override;
    char* message;
};

class TTExceptionCodeMessage : public TTExceptionCode, public TTExceptionMessage {
public:
    TTExceptionCodeMessage(int32_t c, const char* text)
        : TTException(), TTExceptionCode(c), TTExceptionMessage(text) {}
    TTExceptionCodeMessage(ExitCode c, const char* text)
        : TTException(), TTExceptionCode(c), TTExceptionMessage(text) {}
    TTExceptionCodeMessage(const TTExceptionCodeMessage& other)
        : TTException(other), TTExceptionCode(other), TTExceptionMessage(other) {}
    ~TTExceptionCodeMessage() override;
};

// Damaged data: a checksum that differs, a header that does not parse, coded
// data that cannot belong to the item (a match before the start of the data,
// more output than the item holds, input read far past its end). Every
// decoder and reader reports damage with this one class; it ends the run with
// its text and exit code 4, like any TTExceptionCodeMessage.
inline constexpr const char* kCrcErrorText = "CRC error";

class TTDamagedDataException : public TTExceptionCodeMessage {
public:
    explicit TTDamagedDataException(const char* text = kCrcErrorText)
        : TTException(), TTExceptionCodeMessage(ExitCode::damagedData, text) {}
    TTDamagedDataException(const TTDamagedDataException& other)
        : TTException(other), TTExceptionCodeMessage(other) {}
    ~TTDamagedDataException() override;
};

// Raised right after a failing system call: the constructor reads the
// platform's last error number, so nothing may run in between.
class TTFileException : public TTException {
public:
    TTFileException();
    explicit TTFileException(int32_t c) : cause(c) {}
    ~TTFileException() override;
    const char* CauseName() const;
    // The cause in words: the system's own text for the failure when there
    // is one, else a description of the cause.
    std::string CauseText() const;
    // Names the file concerned, unless a name is known already (the code
    // nearest the failure knows best).
    void NameFile(const std::string& fileName) {
        if (name.empty()) name = fileName;
    }
    int32_t cause;
    int systemError = 0;  // errno of the failing call, 0 when unknown
    std::string name;     // the file concerned, empty when unknown
};

class TTMemoryException : public TTException {
public:
    TTMemoryException() = default;
    ~TTMemoryException() override;
};

// Windows error number -> file-error cause (0..14).
int32_t MapSystemError(uint32_t number);

// Installs an allocation-failure handler that raises TTMemoryException and
// puts the previous handler back when destroyed.
class TTNewHandlerGuard {
public:
    TTNewHandlerGuard();
    ~TTNewHandlerGuard();
    TTNewHandlerGuard(const TTNewHandlerGuard&) = delete;
    TTNewHandlerGuard& operator=(const TTNewHandlerGuard&) = delete;
private:
    void (*previous)();
};
