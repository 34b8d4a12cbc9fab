#include "pc/keyboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pc {

Keyboard::~Keyboard() { restoreTerminal(); }

void Keyboard::push(uint8_t key, Nanos at) {
    if (at <= clock_.now()) {
        ready_.push_back(key);
        return;
    }
    ++scheduled_;
    clock_.schedule(at, [this, key] {
        --scheduled_;
        ready_.push_back(key);
    });
}

void Keyboard::useHost(int fd) {
    hostFd_ = fd;
    hostEnded_ = fcntl(fd, F_GETFD) < 0;  // no standard input at all: no keys
    if (hostEnded_) return;
    terminal_ = isatty(fd);
    if (!terminal_) return;
    if (tcgetattr(fd, &saved_) < 0) throw std::system_error(errno, std::generic_category(), "tcgetattr");
    struct termios keys = saved_;
    // Single keys, no echo. ISIG stays on so Ctrl-C still raises SIGINT; the
    // suspend character is disabled and IXON/IEXTEN are off, so Ctrl-Z,
    // Ctrl-S, Ctrl-Q and Ctrl-V reach the program as keys.
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    keys.c_iflag &= static_cast<tcflag_t>(~IXON);
    keys.c_cc[VSUSP] = _POSIX_VDISABLE;
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &keys) < 0) throw std::system_error(errno, std::generic_category(), "tcsetattr");
    terminalChanged_ = 1;
}

void Keyboard::restoreTerminal() {
    if (terminalChanged_) {
        terminalChanged_ = 0;
        tcsetattr(hostFd_, TCSANOW, &saved_);
    }
}

void Keyboard::fill() {
    if (hostFd_ < 0 || hostEnded_ || !ready_.empty()) return;
    // One byte at a time: what follows the key stays in the pipe or file for
    // the next call (or for whoever reads standard input next).
    int flags = fcntl(hostFd_, F_GETFL);
    bool blocking = flags >= 0 && !(flags & O_NONBLOCK);
    if (blocking && !terminal_) fcntl(hostFd_, F_SETFL, flags | O_NONBLOCK);
    unsigned char byte;
    ssize_t got = ::read(hostFd_, &byte, 1);
    int error = errno;
    if (blocking && !terminal_) fcntl(hostFd_, F_SETFL, flags);
    if (got == 1) {
        ready_.push_back(byte);
    } else if (got == 0) {
        // End of a pipe or file. A terminal with VMIN 0 reads 0 when no key
        // is there, which is not an end.
        if (!terminal_) hostEnded_ = true;
    } else if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
        hostEnded_ = true;
    }
}

bool Keyboard::hit() {
    fill();
    return !ready_.empty();
}

int Keyboard::read() {
    fill();
    if (ready_.empty()) return -1;
    int key = ready_.front();
    ready_.pop_front();
    return key;
}

bool Keyboard::mayComeLater() const { return scheduled_ > 0 || (hostFd_ >= 0 && !hostEnded_); }

}  // namespace pc
