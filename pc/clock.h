// Machine time: an integer nanosecond clock with an event queue. In virtual
// time the clock only moves when the machine moves it (bus cycles, delays,
// idle waits jump to the next event); in real time it follows the host's
// steady clock, and waits sleep. Paced time is virtual time that the
// machine keeps up with the host's clock: it moves as virtual time does, and
// the machine's waits sleep while it is ahead (for a line whose far end is
// in the process, which nothing outside can watch).
#ifndef PICDL_PC_CLOCK_H
#define PICDL_PC_CLOCK_H

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

using Nanos = uint64_t;
constexpr Nanos kNever = UINT64_MAX;
constexpr Nanos kMicro = 1000;
constexpr Nanos kMilli = 1000 * kMicro;
constexpr Nanos kSecond = 1000 * kMilli;

// The host's steady clock: nanoseconds from any fixed start. Real and paced
// time follow it; a test gives one that it moves itself.
class HostTime {
public:
    virtual ~HostTime() = default;
    virtual int64_t steadyNanos() const = 0;
};

class Clock {
public:
    enum class Mode { Virtual, Real, Paced };
    using EventId = uint64_t;

    // hostTime null: the C++ library's steady clock.
    explicit Clock(Mode mode, const HostTime* hostTime = nullptr);
    Mode mode() const { return mode_; }
    // The clock moves only when the machine moves it (virtual or paced).
    bool moved() const { return mode_ != Mode::Real; }
    // Paced: how far machine time is ahead of the host's clock (0 when behind).
    Nanos aheadOfHost() const;

    // Time since the machine started. Inline: the bus reads it at every
    // cycle.
    Nanos now() const { return moved() ? virtualNow_ : realNow(); }
    // The time the event running now was due, now() outside events. In real
    // time an event runs after a late wake-up: this is when the machine's
    // own schedule put it.
    Nanos dueTime() const { return running_ != kNever ? running_ : now(); }

    // Runs fn when the clock reaches at (at the next point where the machine
    // runs due events). Events at the same time run in the order scheduled.
    EventId schedule(Nanos at, std::function<void()> fn);
    void cancel(EventId id);
    Nanos nextEventTime() const;  // kNever when the queue is empty

    // Runs every event due by now. Returns true if any ran.
    bool runDue();
    // Runs only the events of the earliest time, if that is not later than
    // t, so the caller can act between one time and the next (a machine
    // running late in real time delivers its interrupts between received
    // bytes). Returns true if any ran.
    bool runEarliestDueBy(Nanos t);
    // Virtual time: moves the clock forward to t (never back), running
    // events on the way, each at its own time. Real time: runs what is due.
    // The common case, a bus cycle with nothing due, is handled inline.
    void advanceTo(Nanos t) {
        if (moved() && (queue_.empty() || queue_.front().at > t)) {
            if (t > virtualNow_) virtualNow_ = t;
            return;
        }
        advanceRunning(t);
    }

private:
    Nanos realNow() const;
    void advanceRunning(Nanos t);

    // Runs one event popped from the queue, its due time known meanwhile.
    void run(Nanos at, std::function<void()>& fn);

    Mode mode_;
    const HostTime* hostTime_;
    Nanos virtualNow_ = 0;
    Nanos running_ = kNever;  // due time of the event running now
    int64_t realStart_ = 0;  // host steady-clock nanoseconds at start
    EventId nextId_ = 1;
    // The queue is a binary heap of small plain entries, earliest (then
    // first scheduled) at the front; each event's function waits in a slot
    // of its own, so the heap moves no function. A cancelled event stays in
    // the heap, marked, until it comes to the front, where it is dropped:
    // the front is never a cancelled one. No allocation per event once the
    // vectors have grown.
    struct Entry {
        Nanos at;
        EventId id;
        uint32_t slot;
        bool cancelled;
    };
    static bool Later(const Entry& a, const Entry& b) { return a.at != b.at ? a.at > b.at : a.id > b.id; }
    struct Event {
        Nanos at;
        std::function<void()> fn;
    };
    Event popEarliest();
    void dropCancelled();
    std::vector<Entry> queue_;
    std::vector<std::function<void()>> slots_;
    std::vector<uint32_t> freeSlots_;
};

}  // namespace pc

#endif
