#include <io.h>

#include <string>

#include "platform/Platform.h"
#include "platform/win32/Kernel32.h"

uint64_t GetPhysicalMemorySize() { return win32::PhysicalMemory(); }

// The system's own text of a failure is not kept on this system: messages
// describe the cause instead.
int GetLastErrno() { return 0; }

// The console with echo off, as the terminal is on POSIX; without a console
// the caller reads standard input.
bool ReadSecretFromTerminal(const char* prompt, std::string& secret) { return win32::ReadConsoleSecret(prompt, secret); }

bool StandardOutputIsTerminal() { return _isatty(1) != 0; }

// Large pages need a privilege ordinary users lack; the hint is dropped.
void AdviseHugePages(void*, size_t) {}
