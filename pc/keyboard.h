// The keyboard behind DOS functions 0Bh (key waiting?) and 07h (read a key
// without echo). Keys come from a script (tests) or from the host's
// standard input (KeyInput in pc/host.h): a terminal in single-key mode,
// put back by restoreTerminal(), or a pipe or file read one byte at a time,
// whose end means no key is waiting.
#ifndef PICDL_PC_KEYBOARD_H
#define PICDL_PC_KEYBOARD_H

#include <cstdint>
#include <deque>
#include <memory>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/input_source.h"

namespace pc {

class Keyboard : public InputSource {
public:
    explicit Keyboard(Clock& clock) : clock_(clock) {}
    ~Keyboard() override;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Scripted key: waiting from machine time `at` on.
    void push(uint8_t key, Nanos at = 0);

    // Reads keys from the host's input instead (Host::keyboard).
    void useHost(std::unique_ptr<KeyInput> input);

    bool hit();
    // The next key, or -1 when none is waiting (the caller waits for one).
    int read();
    // True while a key may still come: a scripted key later on, or host
    // input that has not ended.
    bool mayComeLater() const;

    // For the run loop: keys are read as the program asks for them, and a
    // wait for input wakes for one on this handle, or -1.
    void poll(Nanos) override {}
    WaitHandle waitHandle() const override { return (host_ && !host_->ended()) ? host_->waitHandle() : WaitHandle(); }

    // Puts the terminal back as it was. Async-signal-safe; may run often.
    void restoreTerminal();

private:
    void fill();

    Clock& clock_;
    std::deque<uint8_t> ready_;
    unsigned scheduled_ = 0;  // scripted keys not yet due
    std::unique_ptr<KeyInput> host_;
};

}  // namespace pc

#endif
