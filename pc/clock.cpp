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

Clock::Clock(Mode mode) : mode_(mode) {
    if (mode_ == Mode::Real) realStart_ = HostSteadyNanos();
}

Nanos Clock::now() const {
    if (mode_ == Mode::Virtual) return virtualNow_;
    return static_cast<Nanos>(HostSteadyNanos() - realStart_);
}

Clock::EventId Clock::schedule(Nanos at, std::function<void()> fn) {
    EventId id = nextId_++;
    queue_.push_back(Event{at, id, std::move(fn)});
    std::push_heap(queue_.begin(), queue_.end(), Later);
    return id;
}

void Clock::cancel(EventId id) {
    auto it = std::find_if(queue_.begin(), queue_.end(), [id](const Event& e) { return e.id == id; });
    if (it == queue_.end()) return;
    *it = std::move(queue_.back());
    queue_.pop_back();
    std::make_heap(queue_.begin(), queue_.end(), Later);
}

Clock::Event Clock::popEarliest() {
    std::pop_heap(queue_.begin(), queue_.end(), Later);
    Event event = std::move(queue_.back());
    queue_.pop_back();
    return event;
}

Nanos Clock::nextEventTime() const { return queue_.empty() ? kNever : queue_.front().at; }

bool Clock::runDue() {
    bool ran = false;
    // An event may schedule or cancel others, so the queue is looked at
    // afresh each time.
    while (!queue_.empty() && queue_.front().at <= now()) {
        popEarliest().fn();
        ran = true;
    }
    return ran;
}

bool Clock::runEarliestDueBy(Nanos t) {
    if (queue_.empty()) return false;
    Nanos at = queue_.front().at;
    if (at > t) return false;
    while (!queue_.empty() && queue_.front().at == at) popEarliest().fn();
    return true;
}

void Clock::advanceTo(Nanos t) {
    if (mode_ == Mode::Real) {
        runDue();
        return;
    }
    while (!queue_.empty() && queue_.front().at <= t) {
        Event event = popEarliest();
        if (event.at > virtualNow_) virtualNow_ = event.at;
        event.fn();
    }
    if (t > virtualNow_) virtualNow_ = t;
}

}  // namespace pc
