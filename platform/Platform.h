#pragma once
// The small slice of the Windows file, directory-search, time and code-page
// API that the program is written against, implemented over POSIX.
//
// Names handed in use backslashes as separators (as stored in archives); they
// are turned into '/' on the way to the system. Every failing call sets the
// calling thread's last error (GetLastError) to a Windows error number, so
// that TTFileException can translate it into a cause.
#include <cstddef>
#include <cstdint>
#include <string>

// A point in time: 100 ns units since 1601-01-01, split into two 32-bit
// halves exactly as archives store it (low half first, both little-endian).
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

inline uint64_t FileTimeToU64(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
inline FILETIME U64ToFileTime(uint64_t v) {
    FILETIME t;
    t.dwLowDateTime = static_cast<uint32_t>(v);
    t.dwHighDateTime = static_cast<uint32_t>(v >> 32);
    return t;
}

struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;      // 1..12
    uint16_t wDayOfWeek = 0;  // 0 = Sunday
    uint16_t wDay = 0;        // 1..31
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// Attribute bits.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Windows error numbers the layer sets.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_CRC = 23;  // hard I/O error
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_STOPPED_ON_SYMLINK = 681;  // a link stands in a path walked without links
constexpr uint32_t ERROR_GEN_FAILURE = 31;  // anything without a closer match

uint32_t GetLastError();
void SetLastError(uint32_t error);
// The POSIX errno behind the last error, or 0 when the last error was set
// without one.
int GetLastErrno();
// The Windows number for a POSIX errno value.
uint32_t WindowsErrorFromErrno(int error);

// ---- Command line ------------------------------------------------------

// Whether '/' starts a switch on the command line, as '-' does: on Windows,
// where paths start with a drive letter or '\', as its programs have it;
// not on POSIX, where a path starts with '/'.
#ifdef _WIN32
constexpr bool kSlashStartsSwitch = true;
#else
constexpr bool kSlashStartsSwitch = false;
#endif

// The characters that separate directories in a path given on the command
// line. On POSIX only '/': a backslash is an ordinary (if unstorable) byte
// of a name. On Windows both '\' and '/'.
#ifdef _WIN32
constexpr const char* kPathSeparators = "\\/";
#else
constexpr const char* kPathSeparators = "/";
#endif

// Prints prompt on the controlling terminal and reads one line from it
// without echo (the line ends at a newline, which is not kept). False when
// the process has no terminal or reading fails.
bool ReadSecretFromTerminal(const char* prompt, std::string& secret);

// Whether standard output is a terminal (and not a pipe or a file).
bool StandardOutputIsTerminal();

// ---- Files -------------------------------------------------------------

struct PlatformFile;
// An open file; nullptr stands for "no file" and is what a failed open returns.
using HANDLE = PlatformFile*;

constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;

constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;

constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

// Opens name without sharing: the file is locked exclusively (flock,
// non-blocking) and a second open of it fails with ERROR_SHARING_VIOLATION.
// access is GENERIC_READ and/or GENERIC_WRITE; creation one of the
// *_NEW/*_ALWAYS/OPEN_* values. OPEN_ALWAYS creates a missing file and keeps
// an existing one's contents; the position starts at 0 in every case.
// Directories, devices and pipes cannot be opened (ERROR_ACCESS_DENIED).
// Returns nullptr on failure.
HANDLE CreateFileA(const char* name, uint32_t access, uint32_t creation);

// Reads up to size bytes; *read is smaller than size only at the end of file.
bool ReadFile(HANDLE file, void* buffer, uint32_t size, uint32_t* read);
// Writes size bytes; *written tells how many went out.
bool WriteFile(HANDLE file, const void* buffer, uint32_t size, uint32_t* written);
// Moves the position by distance from FILE_BEGIN, FILE_CURRENT or FILE_END;
// stores the new position in *newPosition when it is not null.
bool SetFilePointer(HANDLE file, int64_t distance, uint32_t method, uint64_t* newPosition);
// Cuts or extends the file at the current position.
bool SetEndOfFile(HANDLE file);
// Writes the file's data through to the device (fsync).
bool FlushFileBuffers(HANDLE file);
// Closes the file. When the system reports a failure the result is false and
// the handle stays valid (already released underneath), so a later
// CloseHandle on it frees it and succeeds.
bool CloseHandle(HANDLE file);
// Sets the times of an open file; a null pointer or an all-zero FILETIME
// leaves that time unchanged. The creation time cannot be set on POSIX and
// is accepted and ignored.
bool SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

// ---- Names -------------------------------------------------------------

// Attributes of a file or directory (same bits as the find data), or
// INVALID_FILE_ATTRIBUTES.
uint32_t GetFileAttributesA(const char* name);
// FILE_ATTRIBUTE_READONLY removes every write bit; without it the owner's
// write bit is restored. No other bit has an effect.
bool SetFileAttributesA(const char* name, uint32_t attributes);
bool DeleteFileA(const char* name);
// Renames from to to; fails with ERROR_FILE_EXISTS when to exists.
bool MoveFileA(const char* from, const char* to);
constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr uint32_t MOVEFILE_WRITE_THROUGH = 0x8;
// With MOVEFILE_REPLACE_EXISTING the rename atomically replaces an existing
// file: at every instant the name refers to either the old or the new file.
// With MOVEFILE_WRITE_THROUGH the data of from is flushed to the device
// before the rename, and the directory after it.
bool MoveFileExA(const char* from, const char* to, uint32_t flags);
// Creates a directory with mode 0777 less the umask.
bool CreateDirectoryA(const char* name);

// ---- Files below a directory, never through a link ----------------------
//
// base is a directory the user named (links in it are followed: it is the
// user's choice); relative is a stored name below it, '\' or '/'
// separated. Every directory of relative is entered one component at a
// time and never through a link (Windows: a reparse point), so that a link
// planted anywhere below base cannot send a file elsewhere: such a path
// fails with ERROR_STOPPED_ON_SYMLINK. Empty and "." components are passed
// over; ".." or an empty last component fail with ERROR_INVALID_NAME. A
// handle created here remembers its directory and name for
// RenameFileByHandle and DeleteFileByHandle.

// Creates the last component as a new regular file (0666 less the umask),
// never replacing or following whatever stands there (ERROR_FILE_EXISTS),
// locked as CreateFileA locks.
HANDLE CreateNewFileBelow(const char* base, const char* relative, uint32_t access);
// Creates a new owner-only file, open for reading and writing and locked,
// under an unused hidden name in the directory that holds relative: the
// place to write a file that is to replace relative once it is complete.
HANDLE CreateScratchFileBelow(const char* base, const char* relative);
// Creates the directory relative (0777 less the umask).
bool CreateDirectoryBelow(const char* base, const char* relative);
// 1 when something (a file, a directory, a link, even a dangling one)
// stands at relative, 0 when nothing does, -1 on failure (last error set).
int EntryBelow(const char* base, const char* relative);
// Removes the file (or link) relative, reached as above, so that a link
// planted in its path after the file was made cannot aim the removal at a
// file elsewhere. A read-only file is removed as well.
bool DeleteFileBelow(const char* base, const char* relative);

// Renames the file to newName in the directory it was created in (newName
// has no separator): with MOVEFILE_REPLACE_EXISTING atomically over
// whatever stands there (a link is replaced, not followed), else failing
// with ERROR_FILE_EXISTS; MOVEFILE_WRITE_THROUGH flushes the data before
// and the directory after. The file is no longer removed on interrupt.
bool RenameFileByHandle(HANDLE file, const char* newName, uint32_t flags);
// Removes the name of the file, only when that name still refers to this
// very file.
bool DeleteFileByHandle(HANDLE file);
// SetFileAttributesA on the open file.
bool SetFileAttributesByHandle(HANDLE file, uint32_t attributes);
// Gives the open file the access permissions of the file model, or those a
// new file gets by default when model is null or does not exist.
bool SetFileAccessLike(HANDLE file, const char* model);
// A second handle on the same open file, for writing, sharing its lock: the
// lock lasts until both are closed. It cannot be renamed or removed by
// handle.
HANDLE DuplicateFileHandle(HANDLE file);

// ---- The temporary archive: private, exclusive, and the run's lock ------

// Claims name (the temporary archive) for this run. When nothing stands
// there, a new owner-only file takes the name already locked, so no other
// run can find it unlocked (*fresh = true). When a regular file of this
// user stands there and nobody holds its lock, it is a leftover of a run
// that ended abnormally: it is returned open and locked, unchanged
// (*fresh = false), for ReplaceWithNewFile. Fails with
// ERROR_SHARING_VIOLATION while another run holds it (or its lock cannot be
// tested), and with ERROR_FILE_EXISTS when anything else stands there (a
// link, a directory, another user's file), which is left untouched.
HANDLE ClaimTemporaryFile(const char* name, bool* fresh);
// Puts a new empty owner-only file, locked, in the place of file with one
// rename, so the name is never unlocked; file is closed. Returns the new
// file open for reading and writing.
HANDLE ReplaceWithNewFile(HANDLE file);

// ---- Interrupts ---------------------------------------------------------

// From now on an interrupt (POSIX: SIGINT, SIGTERM, SIGHUP; Windows: the
// console's Ctrl+C, close and shutdown events) removes every file marked by
// SetRemoveOnInterrupt and ends the process at once with exit code 128 +
// the signal number (Windows: the POSIX number of the matching signal).
// Interrupts the parent process ignores stay ignored.
void InstallInterruptCleanup();
// Marks (or unmarks) a file made by the *Below or temporary-file calls for
// removal on interrupt. Up to 8 files at a time.
bool SetRemoveOnInterrupt(HANDLE file, bool remove);

// ---- Test seam ----------------------------------------------------------

// Makes chosen system calls fail, for tests: failures is a comma-separated list
// of CALL:N (CALL write, close, rename, fsync or opendir, the opening of a
// directory for a search; only closes of files open for writing count), and
// the Nth such call of the process from now on fails (write with
// ERROR_DISK_FULL, the others with ERROR_CRC) and says so on standard
// error. The variable QEL_TEST_FAIL is read the same way at the
// first call when this is never called. Null or "" injects nothing.
void SetInjectedFailures(const char* failures);

// ---- Directory search ---------------------------------------------------

constexpr uint32_t MAX_PATH = 260;

struct WIN32_FIND_DATAA {
    uint32_t dwFileAttributes = 0;
    FILETIME ftCreationTime;  // birth time when the file system keeps one, else 0
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
    char cFileName[MAX_PATH] = {};
};

struct PlatformFind;
// An open directory search; nullptr when the search found nothing.
using FINDHANDLE = PlatformFind*;

// Starts a search. pattern is a path whose last component may hold the
// wildcards '*' and '?' ("*" and "*.*" both list everything, "." and ".."
// included). The entries come sorted by name, ASCII letters compared without
// regard to case, so that archives are reproducible. Symbolic links to files
// count as files; symbolic links to directories, and entries that are
// neither regular files nor directories (pipes, devices, sockets, dangling
// links) are left out, as are names holding a backslash, which no program
// name could reach. Returns nullptr (ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND) when nothing is found.
FINDHANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// The next entry; false with ERROR_NO_MORE_FILES at the end.
bool FindNextFileA(FINDHANDLE search, WIN32_FIND_DATAA* data);
bool FindClose(FINDHANDLE search);

// ---- Times -------------------------------------------------------------

// UTC <-> local time with the time zone (TZ) in force at that instant.
bool FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
bool LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
// Calendar fields of a FILETIME (no zone conversion); fails for values of
// 2^63 and more.
bool FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* fields);
// The FILETIME of a POSIX time (seconds and nanoseconds since 1970, UTC).
FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
// The POSIX time of a FILETIME; nanoseconds are 0..999999900.
void FileTimeToUnix(const FILETIME& time, int64_t* seconds, uint32_t* nanoseconds);

// ---- Code pages ----------------------------------------------------------

// Names are the system's bytes (normally UTF-8): both pass bytes unchanged.
// src and dst may be the same buffer.
bool CharToOemA(const char* src, char* dst);
void SetFileApisToOEM();

// ---- System --------------------------------------------------------------

// Installed physical memory in bytes (GlobalMemoryStatusEx), 0 when unknown.
uint64_t GetPhysicalMemorySize();

// Asks the system to back the whole pages inside [data, data + bytes) with
// huge pages, for large tables that are touched at random. A hint only:
// nothing changes where the system does not grant it (or has no such pages).
void AdviseHugePages(void* data, size_t bytes);
