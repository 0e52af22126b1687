#pragma once
// The process exit codes. They are part of the program's interface: scripts
// test them, so the numbers never change.
#include <cstdint>

enum class ExitCode : int32_t {
    ok = 0,
    failure = 1,          // usage error, unsupported operation, other failure
    outOfMemory = 2,
    skipped = 3,          // nothing done, or something asked for left out
    damagedData = 4,      // checksum differs, damaged header or coded data
    archiveNotFound = 5,
    notArchive = 7,
    cannotCreate = 8,     // the output archive cannot be created
    unknownMethod = 13,
    badCommandLine = 19,
    fileErrorBase = 20,   // 20 + the file-error cause (0..14)
};

constexpr int32_t ToInt(ExitCode code) { return static_cast<int32_t>(code); }

// The exit code of a file error with the given cause.
constexpr int32_t FileErrorExitCode(int32_t cause) { return ToInt(ExitCode::fileErrorBase) + cause; }
