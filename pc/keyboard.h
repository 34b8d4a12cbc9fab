// The keyboard behind DOS functions 0Bh (key waiting?) and 07h (read a key
// without echo). Keys come from a script (tests) or from the host's
// standard input: a terminal is switched to single-key input without echo
// (Ctrl-C still raises SIGINT; Ctrl-Z, Ctrl-S, Ctrl-Q and Ctrl-V are read as
// keys) and switched back by restoreTerminal(); a pipe or file is read one
// byte at a time, and its end means no key is waiting.
#ifndef PICDL_PC_KEYBOARD_H
#define PICDL_PC_KEYBOARD_H

#include <termios.h>

#include <csignal>
#include <cstdint>
#include <deque>

#include "pc/clock.h"

namespace pc {

class Keyboard {
public:
    explicit Keyboard(Clock& clock) : clock_(clock) {}
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Scripted key: waiting from machine time `at` on.
    void push(uint8_t key, Nanos at = 0);

    // Reads keys from the host descriptor fd (normally 0) instead. A
    // terminal is switched to single-key mode here. Throws std::system_error
    // when the terminal cannot be switched.
    void useHost(int fd);

    bool hit();
    // The next key, or -1 when none is waiting (the caller waits for one).
    int read();
    // True while a key may still come: a scripted key later on, or host
    // input that has not ended.
    bool mayComeLater() const;

    // For the machine's idle wait: the descriptor to sleep on, or -1.
    int pollDescriptor() const { return (hostFd_ >= 0 && !hostEnded_) ? hostFd_ : -1; }

    // Puts the terminal back as it was. Async-signal-safe; may run often.
    void restoreTerminal();

private:
    void fill();

    Clock& clock_;
    std::deque<uint8_t> ready_;
    unsigned scheduled_ = 0;  // scripted keys not yet due
    int hostFd_ = -1;
    bool hostEnded_ = false;
    bool terminal_ = false;
    volatile std::sig_atomic_t terminalChanged_ = 0;  // read by signal handlers
    struct termios saved_ {};
};

}  // namespace pc

#endif
