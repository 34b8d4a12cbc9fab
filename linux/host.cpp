#include "linux/host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "linux/endings.h"
#include "linux/serial_device.h"

namespace linuxhost {

namespace {

bool LocaleIsUtf8() {
    // The first of these that is set decides, as for the C library's locale.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strstr(value, "UTF-8") || std::strstr(value, "utf8") ||
                                    std::strstr(value, "UTF8") || std::strstr(value, "utf-8");
    }
    return true;
}

class HostOutput : public pc::ConsoleOutput {
public:
    HostOutput(int fd, bool utf8) : fd_(fd), watched_(isatty(fd)), utf8_(utf8 && watched_) {}
    bool watched() const override { return watched_; }
    bool showsUtf8() const override { return utf8_; }

    // A closed or broken console loses the output, as on DOS; a reader that
    // went away is reported, for the machine ends the run on it. With a
    // limit, each piece waits at most that long for room and is small enough
    // that a write into the room a pipe or terminal reports does not block.
    bool write(const char* bytes, size_t count, int limitMs, const volatile std::sig_atomic_t* givingUp) override {
        constexpr size_t kPiece = 256;
        while (count > 0) {
            size_t piece = count;
            if (limitMs >= 0) {
                pollfd room{fd_, POLLOUT, 0};
                if (::poll(&room, 1, limitMs) != 1 || !(room.revents & POLLOUT)) return true;
                piece = std::min(count, kPiece);
            }
            ssize_t done = ::write(fd_, bytes, piece);
            if (done < 0) {
                if (errno == EPIPE) return false;
                if (errno == EINTR && !(givingUp && *givingUp)) continue;
                return true;
            }
            bytes += done;
            count -= static_cast<size_t>(done);
        }
        return true;
    }

private:
    int fd_;
    bool watched_;
    bool utf8_;
};

class HostKeys : public pc::KeyInput {
public:
    explicit HostKeys(int fd) : fd_(fd) {
        ended_ = fcntl(fd, F_GETFD) < 0;  // no standard input at all: no keys
        if (ended_) return;
        terminal_ = isatty(fd);
        if (!terminal_) return;
        // A background job (picdl115 ... &) may not change the terminal or
        // read from it: job control would stop it at once. It takes no
        // keys, as with standard input from a file that has ended.
        const pid_t foreground = tcgetpgrp(fd);
        if (foreground >= 0 && foreground != getpgrp()) {
            terminal_ = false;
            ended_ = true;
            return;
        }
        if (tcgetattr(fd, &saved_) < 0) throw std::system_error(errno, std::generic_category(), "tcgetattr");
        struct termios keys = saved_;
        // Single keys, no echo. ISIG stays on so Ctrl-C still raises SIGINT;
        // the suspend character is disabled and IXON/IEXTEN are off, so
        // Ctrl-Z, Ctrl-S, Ctrl-Q and Ctrl-V reach the program as keys.
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
        keys.c_iflag &= static_cast<tcflag_t>(~IXON);
        keys.c_cc[VSUSP] = _POSIX_VDISABLE;
        keys.c_cc[VMIN] = 0;
        keys.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &keys) < 0) throw std::system_error(errno, std::generic_category(), "tcsetattr");
        terminalChanged_ = 1;
    }
    ~HostKeys() override { restore(); }

    int read() override {
        // One byte at a time: what follows the key stays in the pipe or file
        // for the next call (or for whoever reads standard input next).
        int flags = fcntl(fd_, F_GETFL);
        bool blocking = flags >= 0 && !(flags & O_NONBLOCK);
        if (blocking && !terminal_) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        unsigned char byte;
        ssize_t got = ::read(fd_, &byte, 1);
        int error = errno;
        if (blocking && !terminal_) fcntl(fd_, F_SETFL, flags);
        if (got == 1) return byte;
        if (got == 0) {
            // End of a pipe or file. A terminal with VMIN 0 reads 0 when no
            // key is there, which is not an end.
            if (!terminal_) ended_ = true;
        } else if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            ended_ = true;
        }
        return kNone;
    }
    bool ended() const override { return ended_; }
    pc::WaitHandle waitHandle() const override { return pc::WaitHandle(fd_); }
    void restore() override {
        if (terminalChanged_) {
            terminalChanged_ = 0;
            tcsetattr(fd_, TCSANOW, &saved_);
        }
    }

private:
    int fd_;
    bool ended_ = false;
    bool terminal_ = false;
    volatile std::sig_atomic_t terminalChanged_ = 0;  // read by signal handlers
    struct termios saved_ {};
};

// The trace is for the record and must never stop a download. Its file is
// non-blocking: a pipe whose reader does not keep up gets a short wait for
// room, and a reader that goes away gives EPIPE, not the SIGPIPE that would
// end the run. The first failure (that, a full disk, ...) is said once on
// standard error, and the run goes on without the trace.
class HostTraceFile : public pc::TraceFile {
public:
    HostTraceFile(int fd, std::string path, std::string who)
        : fd_(fd), path_(std::move(path)), who_(std::move(who)) {}
    ~HostTraceFile() override { ::close(fd_); }
    void write(const char* text, size_t count) override {
        if (failed_ || count == 0) return;
        sigset_t pipe, before, pending;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &before);
        sigpending(&pending);
        const bool pipePending = sigismember(&pending, SIGPIPE) == 1;
        int error = 0;
        while (count > 0) {
            ssize_t done = ::write(fd_, text, count);
            if (done > 0) {
                text += done;
                count -= static_cast<size_t>(done);
                continue;
            }
            if (done < 0 && errno == EINTR) continue;
            if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd room{fd_, POLLOUT, 0};
                if (poll(&room, 1, kRoomWaitMs) > 0) continue;  // room, or a reader gone: write again
                error = ETIMEDOUT;
                break;
            }
            error = done < 0 ? errno : ENOSPC;
            break;
        }
        // Our own write raised it: take it back, so that it ends nothing.
        if (error == EPIPE && !pipePending) {
            timespec now{};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (error != 0) fail(error);
    }
    void holdSignals() override {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    void releaseSignals() override { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

private:
    static constexpr int kRoomWaitMs = 1000;

    void fail(int error) {
        failed_ = true;
        const char* reason = error == ETIMEDOUT ? "its reader takes nothing" : strerror(error);
        std::string line = who_ + ": the trace to " + path_ + " stopped: " + reason + "; the run goes on without it\n";
        for (const char* p = line.data(), *end = p + line.size(); p < end;) {
            ssize_t done = ::write(STDERR_FILENO, p, static_cast<size_t>(end - p));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) break;
            p += done;
        }
    }

    int fd_;
    std::string path_;
    std::string who_;
    bool failed_ = false;
    sigset_t before_{};
};

class OsHost : public pc::Host {
public:
    // The timer's slack down to a nanosecond: the 2 ms before each written
    // byte and the step pauses end when they are due, not tens of
    // microseconds later.
    OsHost() { ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

    std::unique_ptr<pc::ConsoleOutput> consoleOutput(int handle) override {
        return std::make_unique<HostOutput>(handle, LocaleIsUtf8());
    }
    std::unique_ptr<pc::KeyInput> keyboard() override { return KeysFrom(STDIN_FILENO); }
    std::unique_ptr<pc::TraceFile> openTrace(const std::string& path) override { return TraceFileAt(path); }
    std::unique_ptr<pc::SerialDevice> openSerialDevice(const std::string& path, std::string* error) override {
        return HostDevice::Open(path, error);
    }

    Wake sleep(pc::Nanos wait, pc::WaitHandle lineHandle, pc::WaitHandle keyHandle) override {
        pollfd fds[2];
        nfds_t count = 0;
        if (lineHandle) fds[count++] = pollfd{static_cast<int>(lineHandle.value()), POLLIN, 0};
        if (keyHandle) fds[count++] = pollfd{static_cast<int>(keyHandle.value()), POLLIN, 0};
        timespec timeout{static_cast<time_t>(wait / pc::kSecond), static_cast<long>(wait % pc::kSecond)};
        int ready = ppoll(count ? fds : nullptr, count, &timeout, nullptr);
        if (ready > 0) return Wake::Input;
        return ready < 0 ? Wake::Interrupted : Wake::Deadline;
    }

    // An ending is the signal that ends the process, by its number.
    std::string endingName(pc::Ending ending) const override {
        const int sig = static_cast<int>(ending);
        const char* abbreviation = sigabbrev_np(sig);
        return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(sig);
    }
    bool setFileTime(std::FILE* file, const std::tm& local) override { return DateFile(file, local); }

    pc::Ending closedOutputEnding() const override { return pc::Ending{SIGPIPE}; }
    int endingStatus(pc::Ending ending) const override { return 128 + static_cast<int>(ending); }
    [[noreturn]] void endBy(pc::Ending ending) override { DieOfSignal(static_cast<int>(ending)); }
};

}  // namespace

pc::Host& LinuxHost() {
    static OsHost host;
    return host;
}

pc::Console LinuxConsole(int outFd, int errFd) {
    bool utf8 = LocaleIsUtf8();
    return pc::Console::host(std::make_unique<HostOutput>(outFd, utf8), std::make_unique<HostOutput>(errFd, utf8));
}

std::unique_ptr<pc::KeyInput> KeysFrom(int fd) { return std::make_unique<HostKeys>(fd); }

std::unique_ptr<pc::TraceFile> TraceFileAt(const std::string& path, const std::string& who) {
    if (path.empty()) return nullptr;
    // Without blocking: a FIFO that no one reads is refused at once (ENXIO)
    // instead of holding the program before it starts.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write the trace to " + path);
    return std::make_unique<HostTraceFile>(fd, path, who);
}

}  // namespace linuxhost
