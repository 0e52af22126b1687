#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace qeltest {

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qeltest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Extracted files may be read-only; restore write access so they can go.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(dir, ec);
}

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
    WriteFile(path, Bytes(data.begin(), data.end()));
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes TextBytes(size_t n, uint32_t seed) {
    static const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                                  "archive", "compression", "of", "and", "a", "to", "in", "is",
                                  "stream", "window", "model", "context", "Alice", "said", "what"};
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n);
    size_t line = 0;
    while (b.size() < n) {
        std::string w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        for (char c : w) b.push_back(static_cast<uint8_t>(c));
        line += w.size() + 1;
        if (line > 60) {
            b.push_back('\n');
            line = 0;
        } else {
            b.push_back(rng() % 11 == 0 ? ',' : ' ');
        }
    }
    b.resize(n);
    return b;
}

Bytes RunBytes(size_t n, uint8_t value) { return Bytes(n, value); }

Bytes BinaryBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n + 16);
    uint32_t counter = 0;
    while (b.size() < n) {
        uint32_t v = counter++ * 3 + (rng() % 4);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        b.push_back(static_cast<uint8_t>(rng() % 8));
        b.push_back(0);
        b.push_back(0xFF);
        b.push_back(static_cast<uint8_t>(counter & 0x3F));
    }
    b.resize(n);
    return b;
}

Bytes UniquePairBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<bool> used(65536);
    Bytes b;
    b.push_back(static_cast<uint8_t>(rng() % 240));
    while (b.size() < n) {
        uint8_t c;
        do c = static_cast<uint8_t>(rng() % 240);
        while (used[b.back() * 256 + c]);
        used[b.back() * 256 + c] = true;
        b.push_back(c);
    }
    return b;
}

std::string QelBinary() {
    if (const char* env = std::getenv("QEL_BINARY")) return env;
    return QEL_BINARY;
}

QelProcess::QelProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       const std::vector<std::string>& environment, const std::string& input, Streams streams) {
    signal(SIGPIPE, SIG_IGN);  // the child may exit before reading its input
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    if (streams == Streams::Terminal) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pty");
        const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (terminal < 0) throw std::runtime_error("no pty");
        outPipe[0] = master;
        outPipe[1] = terminal;
    } else if (pipe(outPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::string binary = QelBinary();
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Its own session, so that a terminal it opens by name is none of ours.
        setsid();
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(streams == Streams::Interleaved ? outPipe[1] : errPipe[1], 2);
        close(inPipe[0]);
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    output = outPipe[0];
    errors = errPipe[0];
    // Feed the input first (small), then read everything the child prints.
    size_t off = 0;
    while (off < input.size()) {
        ssize_t w = write(inPipe[1], input.data() + off, input.size() - off);
        if (w <= 0) break;
        off += static_cast<size_t>(w);
    }
    close(inPipe[1]);
}

QelProcess::~QelProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        Wait();
    }
}

void QelProcess::Signal(int signalNumber) { kill(pid, signalNumber); }

RunResult QelProcess::Wait() {
    RunResult r;
    char buf[65536];
    const int fds[2] = {output, errors};
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        pollfd polled[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
        if (poll(polled, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || polled[i].revents == 0) continue;
            const ssize_t n = read(fds[i], buf, sizeof buf);
            // A pseudo-terminal reports EIO once the child has closed it.
            if (n <= 0) {
                open[i] = false;
                continue;
            }
            (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        }
    }
    close(output);
    close(errors);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.signalled = WIFSIGNALED(status);
    return r;
}

RunResult RunQel(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 const std::string& input, Streams streams) {
    return QelProcess(args, cwd, {}, input, streams).Wait();
}

RunResult RunQelWithEnvironment(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                const std::vector<std::string>& environment) {
    return QelProcess(args, cwd, environment).Wait();
}

}  // namespace qeltest
