// The terminal: whether standard output is one, and reading a secret from
// the controlling terminal with echo turned off.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/Platform.h"

bool ReadSecretFromTerminal(const char* prompt, std::string& secret) {
    // Opening the controlling terminal itself keeps the prompt and the answer working when
    // standard input or output is redirected.
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved;
    const bool isTerminal = tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        // ECHONL goes too, because in canonical mode it would echo the newline even with ECHO off.
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        quiet.c_lflag |= ICANON;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ssize_t ignored = write(fd, prompt, std::strlen(prompt));
    secret.clear();
    char c;
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0) {
            ok = false;
            break;
        }
        // End of input finishes the secret just as a newline does, and neither is stored.
        if (n == 0 || c == '\n') break;
        secret += c;
    }
    if (isTerminal) tcsetattr(fd, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the cursor is moved on here.
    ignored = write(fd, "\n", 1);
    (void)ignored;
    close(fd);
    return ok;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
