// What the run loop (pc/run_loop.h) needs of a source of input from outside
// the machine's clock: the line to a host device, the keyboard.
#ifndef PICDL_PC_INPUT_SOURCE_H
#define PICDL_PC_INPUT_SOURCE_H

#include <string>

#include "pc/clock.h"
#include "pc/wait_handle.h"

namespace pc {

// Input from outside the machine's clock, which the loop takes in at its
// waits.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Takes in what has come. waitingSince: when the program began the wait
    // for input that this look is part of, kNever when it is pausing.
    virtual void poll(Nanos waitingSince) = 0;
    // What the host's sleep may wait on for input; none for nothing (or
    // once the source failed).
    virtual WaitHandle waitHandle() const = 0;
    // One line naming the source and the reason once it failed; null while
    // it works. Nothing more will come.
    virtual const char* failure() const { return nullptr; }
    // After input ended a wait, how long the next wait for input sleeps
    // before it looks again; 0: it looks at once.
    virtual Nanos batchAfterInput() const { return 0; }
    // A line for the user (a rate the device refused), once; empty for none.
    virtual std::string takeNotice() { return {}; }
    // When what the source still holds back for its far end is due to
    // leave; 0 when nothing is held.
    virtual Nanos heldUntil() const { return 0; }
    // Lets what is held leave, waiting at most limit: the run ends.
    virtual void finishOutput(Nanos) {}
    // Puts the host's side back as it was found, at once. Async-signal-safe.
    virtual void restore() {}
};

}  // namespace pc

#endif
