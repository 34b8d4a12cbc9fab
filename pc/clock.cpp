#include "clock.h"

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
    queue_.emplace(std::make_pair(at, id), std::move(fn));
    return id;
}

void Clock::cancel(EventId id) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->first.second == id) {
            queue_.erase(it);
            return;
        }
    }
}

Nanos Clock::nextEventTime() const { return queue_.empty() ? kNever : queue_.begin()->first.first; }

bool Clock::runDue() {
    bool ran = false;
    // An event may schedule or cancel others, so the queue is looked at
    // afresh each time.
    while (!queue_.empty() && queue_.begin()->first.first <= now()) {
        auto node = queue_.extract(queue_.begin());
        node.mapped()();
        ran = true;
    }
    return ran;
}

bool Clock::runEarliestDue() {
    if (queue_.empty()) return false;
    Nanos at = queue_.begin()->first.first;
    if (at > now()) return false;
    while (!queue_.empty() && queue_.begin()->first.first == at) {
        auto node = queue_.extract(queue_.begin());
        node.mapped()();
    }
    return true;
}

void Clock::advanceTo(Nanos t) {
    if (mode_ == Mode::Real) {
        runDue();
        return;
    }
    while (!queue_.empty() && queue_.begin()->first.first <= t) {
        auto node = queue_.extract(queue_.begin());
        if (node.key().first > virtualNow_) virtualNow_ = node.key().first;
        node.mapped()();
    }
    if (t > virtualNow_) virtualNow_ = t;
}

}  // namespace pc
