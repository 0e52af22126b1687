// Running the real qel binary from a test: fork, pipes and exec (POSIX).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/TestSupport.h"

namespace qeltest {

// A QEL_BINARY variable in the environment takes precedence over the macro of the same name
// compiled into the tests.
std::string QelBinary() {
    if (const char* env = std::getenv("QEL_BINARY")) return env;
    return QEL_BINARY;
}

QelProcess::QelProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       const std::vector<std::string>& environment, const std::string& input, Streams streams) {
    // With the signal ignored, such a write returns -1 and ends the feeding loop below instead of
    // killing the test program. The setting covers the whole process and passes through exec to
    // the child.
    signal(SIGPIPE, SIG_IGN);  // the child may exit before reading its input
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    if (streams == Streams::Terminal) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test program's own controlling
        // terminal. grantpt and unlockpt have to come before the other side is opened.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pty");
        const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (terminal < 0) throw std::runtime_error("no pty");
        // Stored like a pipe, reading end first, so the code below treats both cases alike.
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
        // When interleaved, errPipe is left without a writer, so Wait meets its end at once and
        // err stays empty.
        dup2(streams == Streams::Interleaved ? outPipe[1] : errPipe[1], 2);
        close(inPipe[0]);
        // A child that kept this end open would not see the end of its own standard input.
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        // putenv keeps the pointer, not a copy; the strings live in the caller's vector until
        // execv replaces the process.
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // The parent has to drop its copies of the writing ends, or the reads in Wait would not reach
    // an end.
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

// For use before Wait only: afterwards pid is -1, which kill takes to mean every process the
// caller may signal.
void QelProcess::Signal(int signalNumber) { kill(pid, signalNumber); }

// Drains both descriptors before waitpid, because a child blocked on a full pipe would not exit.
// Call it once; it closes the descriptors and sets pid to -1, which tells the destructor that
// nothing is left to kill.
RunResult QelProcess::Wait() {
    RunResult r;
    char buf[65536];
    const int fds[2] = {output, errors};
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        // poll skips a negative descriptor and reports no events for it, so a finished stream
        // drops out while the other is still read.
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
    // A child ended by SIGKILL (9) gives 137.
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
