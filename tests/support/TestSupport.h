#pragma once
// Shared helpers for the test programs: scratch directories, file contents,
// generated inputs and running the real qel binary.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qeltest {

using Bytes = std::vector<uint8_t>;

// A fresh empty directory under the system temp dir, removed when destroyed.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return dir; }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
private:
    std::filesystem::path dir;
};

// A read-write stdio stream on a file of its own in a scratch directory,
// closed and removed when destroyed. std::tmpfile is not used: on Windows
// it makes its files in the drive's root under names that test programs
// running side by side can take from each other.
class ScratchStream {
public:
    ScratchStream();
    ~ScratchStream();
    ScratchStream(const ScratchStream&) = delete;
    ScratchStream& operator=(const ScratchStream&) = delete;
    std::FILE* get() const { return file; }
private:
    ScratchDir dir;
    std::FILE* file;
};

void WriteFile(const std::filesystem::path& path, const Bytes& data);
void WriteFile(const std::filesystem::path& path, const std::string& data);
Bytes ReadFile(const std::filesystem::path& path);

// Deterministic inputs.
Bytes RandomBytes(size_t n, uint32_t seed = 1);
Bytes TextBytes(size_t n, uint32_t seed = 1);        // English-like words and lines
Bytes RunBytes(size_t n, uint8_t value = 'a');       // one repeated byte
Bytes BinaryBytes(size_t n, uint32_t seed = 1);      // structured records with small numbers
// Bytes below 240 in which no two-byte string occurs twice, so that strings
// a test plants (which may use 240..255) are the only matches around.
Bytes UniquePairBytes(size_t n, uint32_t seed = 1);

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output and standard error, interleaved (unless Separate)
    std::string err;  // standard error alone (Separate and Terminal only)
    bool signalled = false;  // killed by a signal (exitCode is then 128 + its number)
};

// Where the child's standard output and standard error go.
enum class Streams {
    Interleaved,  // one pipe for both: out holds everything in order
    Separate,     // out holds standard output, err standard error
    Terminal,     // standard output is a pseudo-terminal (read into out,
                  // newlines as "\r\n"), standard error a pipe (err)
};

// The qel binary started in directory cwd with extra environment entries
// ("NAME=value") and input on standard input; Wait collects its output and
// exit. A process never waited for is killed when this goes. It runs in a
// session of its own, without a controlling terminal.
class QelProcess {
public:
    QelProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
               const std::vector<std::string>& environment = {}, const std::string& input = "",
               Streams streams = Streams::Interleaved);
    ~QelProcess();
    QelProcess(const QelProcess&) = delete;
    QelProcess& operator=(const QelProcess&) = delete;
    void Signal(int signalNumber);
    RunResult Wait();

private:
    int pid = -1;
    int output = -1;
    int errors = -1;  // standard error's pipe when it is not interleaved
};

// Runs the qel binary with args in directory cwd, feeding input on standard
// input (closed after it). Arguments are passed as they are, without a shell.
RunResult RunQel(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 const std::string& input = "", Streams streams = Streams::Interleaved);

RunResult RunQelWithEnvironment(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                const std::vector<std::string>& environment);

std::string QelBinary();

}  // namespace qeltest
