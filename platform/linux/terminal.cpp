/*
 * Asks for a secret on the controlling terminal itself, so redirected standard streams play no
 * part. The saved terminal settings go back before any result is returned.
 */
#include "platform/terminal.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace hv {

std::optional<std::string> ReadSecretFromTerminal(const char* prompt) {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    termios saved{};
    bool restore = tcgetattr(fd, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also drops what was typed before echo went off.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool ended = false;
    if (::write(fd, prompt, std::char_traits<char>::length(prompt)) < 0) ended = true;
    for (char c; !ended;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) {
            // End of input with nothing typed gives no answer; a bare Enter gives an empty string.
            ended = line.empty();
            break;
        }
        if (c == '\n') break;
        line.push_back(c);
    }
    if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (ended) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

} // namespace hv
