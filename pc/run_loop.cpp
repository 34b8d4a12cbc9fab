#include "pc/run_loop.h"

#include <algorithm>

namespace pc {

void RunLoop::waitUntil(Nanos deadline, bool stopEarly, Nanos inputWaitFrom) {
    if (clock_.moved())
        waitMoved(deadline, stopEarly);
    else
        waitReal(deadline, stopEarly, inputWaitFrom);
}

void RunLoop::drain(Nanos sent, const std::function<bool()>& sentAll) {
    for (;;) {
        const Nanos held = line_ ? line_->heldUntil() : 0;
        const Nanos until = std::max(sent, held);
        if ((sentAll() && held == 0) || clock_.now() >= until || lineFailure()) return;
        waitUntil(until, true, kNever);
    }
}

void RunLoop::waitMoved(Nanos deadline, bool stopEarly) {
    for (;;) {
        Nanos next = clock_.nextEventTime();
        if (next > deadline) {
            clock_.advanceTo(deadline);
            board_.deliver();
            keepPace();
            return;
        }
        clock_.advanceTo(next);
        board_.deliver();
        keepPace();
        if (stopEarly) return;
    }
}

void RunLoop::waitReal(Nanos deadline, bool stopEarly, Nanos inputWaitFrom) {
    // A program that asks to wait again right after input came is reading a
    // stream; the line's source says how soon to look at it again.
    if (stopEarly && lineStreaming_) {
        lineStreaming_ = false;
        if (const Nanos batch = line_->batchAfterInput())
            sleepReal(std::min(deadline, clock_.now() + batch), false, false);
    }
    // Characters that end a wait for input end what the program waited;
    // those taken in during a delay come while it pauses.
    const Nanos waitingSince = stopEarly ? inputWaitFrom : kNever;
    for (;;) {
        pollLine(waitingSince);
        if (board_.ending()) return;  // noticed by the caller, however long it meant to wait
        if (runDueDelivering() && stopEarly) {
            lineStreaming_ = lineOutside();
            return;
        }
        Nanos now = clock_.now();
        if (now >= deadline) return;
        // A delay does not wake for the line's input: it waits in the host's
        // buffer and is taken in at the delay's end, which the program cannot
        // tell apart from taking it in as it comes.
        if (sleepReal(std::min(deadline, clock_.nextEventTime()), stopEarly, stopEarly) && stopEarly) {
            pollLine(waitingSince);
            lineStreaming_ = runDueDelivering() && lineOutside();
            return;
        }
    }
}

void RunLoop::keepPace() {
    // Sleeping is what costs here, not the emulation: the machine sleeps
    // only once it is a good stretch ahead, and then until it is a
    // millisecond ahead. Never catching up with the host's clock, it loses
    // no time to a sleep that ends late. A key or a signal ends the sleep
    // early.
    if (clock_.mode() != Clock::Mode::Paced) return;
    const Nanos ahead = clock_.aheadOfHost();
    if (ahead <= kPaceAhead) return;
    host_.sleep(ahead - kMilli, WaitHandle(), keyHandle());
}

bool RunLoop::runDueDelivering() {
    // The clock is read once for as long as events fall due by then; events
    // they schedule for earlier still run in the same pass.
    bool ran = false;
    for (bool more = true; more;) {
        more = false;
        for (Nanos now = clock_.now(); clock_.runEarliestDueBy(now);) {
            more = ran = true;
            board_.deliver();
        }
    }
    return ran;
}

bool RunLoop::sleepReal(Nanos until, bool wakeOnKey, bool wakeOnLine) {
    Nanos now = clock_.now();
    if (until <= now) return false;
    WaitHandle line = wakeOnLine && line_ ? line_->waitHandle() : WaitHandle();
    WaitHandle key = wakeOnKey ? keyHandle() : WaitHandle();
    // To the nanosecond: a character at 115200 bit/s takes 87 us, and a wire
    // that hands over one character per wake-up would run at a fraction of
    // the line's speed if the sleep were rounded up to whole milliseconds.
    Nanos wait = std::min<Nanos>(until - now, 60 * kSecond);
    Host::Wake wake = host_.sleep(wait, line, key);
    // A signal (Ctrl-C, an ending) ends the sleep early too: it is noticed
    // by the caller.
    return wake == Host::Wake::Input || (wake == Host::Wake::Interrupted && board_.signalled());
}

}  // namespace pc
