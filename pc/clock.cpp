/*
 * Keeps callbacks on a heap and runs them as machine time reaches them. schedule puts the function
 * in a slot and a small entry in the heap; the run loops take entries through popEarliest, which
 * frees the slot before run calls the function, so a callback may schedule or cancel others.
 * Removals end in dropCancelled, which keeps a live entry at the front for the code that peeks
 * there.
 */
#include "pc/clock.h"

#include <algorithm>
#include <chrono>

namespace pc {

namespace {

// The one place where machine time meets the host's clock.
int64_t HostSteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Clock::Clock(Mode mode, const HostTime* hostTime) : mode_(mode), hostTime_(hostTime) {
    if (mode_ != Mode::Virtual) realStart_ = hostTime_ ? hostTime_->steadyNanos() : HostSteadyNanos();
}

Nanos Clock::aheadOfHost() const {
    const Nanos host = realNow();
    // Nanos is unsigned, so without the comparison a clock behind the host would wrap to a huge
    // lead.
    return virtualNow_ > host ? virtualNow_ - host : 0;
}

Nanos Clock::realNow() const {
    return static_cast<Nanos>((hostTime_ ? hostTime_->steadyNanos() : HostSteadyNanos()) - realStart_);
}

void Clock::run(Nanos at, std::function<void()>& fn) {
    // The destructor resets running_ even when fn throws, so dueTime does not go on reporting a
    // finished event.
    struct Running {
        Nanos& due;
        ~Running() { due = kNever; }
    } running{running_};
    running_ = at;
    fn();
}

Clock::EventId Clock::schedule(Nanos at, std::function<void()> fn) {
    EventId id = nextId_++;
    uint32_t slot;
    if (freeSlots_.empty()) {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.push_back(std::move(fn));
    } else {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
        slots_[slot] = std::move(fn);
    }
    queue_.push_back(Entry{at, id, slot, false});
    std::push_heap(queue_.begin(), queue_.end(), Later);
    return id;
}

void Clock::cancel(EventId id) {
    auto it = std::find_if(queue_.begin(), queue_.end(), [id](const Entry& e) { return e.id == id && !e.cancelled; });
    if (it == queue_.end()) return;
    it->cancelled = true;
    slots_[it->slot] = nullptr;  // what the function holds goes now
    dropCancelled();
}

void Clock::dropCancelled() {
    while (!queue_.empty() && queue_.front().cancelled) {
        std::pop_heap(queue_.begin(), queue_.end(), Later);
        // The slot is given back here and not in cancel: freed twice, it could be shared by two
        // events.
        freeSlots_.push_back(queue_.back().slot);
        queue_.pop_back();
    }
}

Clock::Event Clock::popEarliest() {
    std::pop_heap(queue_.begin(), queue_.end(), Later);
    const Entry entry = queue_.back();
    queue_.pop_back();
    Event event{entry.at, std::move(slots_[entry.slot])};
    slots_[entry.slot] = nullptr;
    freeSlots_.push_back(entry.slot);
    dropCancelled();
    return event;
}

Nanos Clock::nextEventTime() const { return queue_.empty() ? kNever : queue_.front().at; }

bool Clock::runDue() {
    bool ran = false;
    // An event may schedule or cancel others, so the queue is looked at
    // afresh each time.
    while (!queue_.empty() && queue_.front().at <= now()) {
        Event event = popEarliest();
        run(event.at, event.fn);
        ran = true;
    }
    return ran;
}

bool Clock::runEarliestDueBy(Nanos t) {
    if (queue_.empty()) return false;
    Nanos at = queue_.front().at;
    if (at > t) return false;
    // Events that a callback adds for this same time run in this pass too. With events at 100, 100
    // and 250 and t = 300, both at 100 run and 250 waits for the next call.
    while (!queue_.empty() && queue_.front().at == at) {
        Event event = popEarliest();
        run(event.at, event.fn);
    }
    return true;
}

void Clock::advanceRunning(Nanos t) {
    if (mode_ == Mode::Real) {
        runDue();
        return;
    }
    while (!queue_.empty() && queue_.front().at <= t) {
        Event event = popEarliest();
        // An event due in the past does not turn the clock back: at 500, one due at 300 runs with
        // now() still 500 and dueTime() 300.
        if (event.at > virtualNow_) virtualNow_ = event.at;
        run(event.at, event.fn);
    }
    if (t > virtualNow_) virtualNow_ = t;
}

}  // namespace pc
