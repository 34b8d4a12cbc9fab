// The stand-in PC's waiting: the clock modes, sleeping until the next event,
// and the input sources polled meanwhile (the line to a host device, the
// keyboard), as an emulator's main loop feeds its character backends. The
// board never waits by itself and never asks what is behind its wire: what
// the loop needs of a source is the small interface below.
#ifndef PICDL_PC_RUN_LOOP_H
#define PICDL_PC_RUN_LOOP_H

#include <functional>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/input_source.h"

namespace pc {

class RunLoop {
public:
    // deliver runs the interrupts due after each event; signalled says a
    // Ctrl-C or an ending is pending, which ends a sleep; ending says the run
    // ends without a wait.
    struct Board {
        std::function<void()> deliver;
        std::function<bool()> signalled;
        std::function<bool()> ending;
    };
    RunLoop(Clock& clock, Host& host, Board board) : clock_(clock), host_(host), board_(std::move(board)) {}

    // The line's source (null: none, or one inside the machine's clock) and
    // the keyboard's.
    void setLine(InputSource* line) { line_ = line; }
    void setKeys(InputSource* keys) { keys_ = keys; }
    InputSource* line() const { return line_; }
    const char* lineFailure() const { return line_ ? line_->failure() : nullptr; }
    // The line may bring input from outside the machine at any time.
    bool lineOutside() const { return line_ && line_->waitHandle(); }

    // Waits until deadline, running events each at its own time and
    // delivering interrupts after each; a wait for input (stopEarly) returns
    // after the first batch of events or input. inputWaitFrom: when the
    // program began waiting for input.
    void waitUntil(Nanos deadline, bool stopEarly, Nanos inputWaitFrom);

    // The run has ended: waits until the UART has sent what it holds (sent:
    // by then at the latest; sentAll: it holds nothing more) and the line's
    // source has let go what it holds back, unless the source fails.
    void drain(Nanos sent, const std::function<bool()>& sentAll);

private:
    // Virtual or paced time: the clock jumps from event to event.
    void waitMoved(Nanos deadline, bool stopEarly);
    // Real time: the sources are polled and the host sleeps between.
    void waitReal(Nanos deadline, bool stopEarly, Nanos inputWaitFrom);
    // Paced time: sleeps while the machine is more than kPaceAhead ahead of
    // the host's clock.
    void keepPace();
    static constexpr Nanos kPaceAhead = 40 * kMilli;
    // Real time: runs what is due one time at a time, delivering interrupts
    // after each, as if the machine had kept up. Returns true if any ran.
    bool runDueDelivering();
    // Real time: sleeps until then, or until the line or (wakeOnKey) the
    // keyboard has input. Returns true when woken early by input.
    bool sleepReal(Nanos until, bool wakeOnKey, bool wakeOnLine);
    void pollLine(Nanos waitingSince) {
        if (line_) line_->poll(waitingSince);
    }
    WaitHandle keyHandle() const { return keys_ ? keys_->waitHandle() : WaitHandle(); }

    Clock& clock_;
    Host& host_;
    Board board_;
    InputSource* line_ = nullptr;
    InputSource* keys_ = nullptr;
    // Input from outside ended the last wait; see waitReal.
    bool lineStreaming_ = false;
};

}  // namespace pc

#endif
