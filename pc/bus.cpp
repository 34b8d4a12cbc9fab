#include "pc/bus.h"

namespace pc {

void Bus::map(uint16_t first, uint16_t count, Reader reader, Writer writer) {
    ranges_.push_back(Range{first, count, std::move(reader), std::move(writer)});
}

const Bus::Range* Bus::find(uint16_t port) const {
    // The program talks to one device at a time: the range that answered
    // last is tried first.
    auto holds = [port](const Range& range) { return port >= range.first && port - range.first < range.count; };
    if (lastHit_ < ranges_.size() && holds(ranges_[lastHit_])) return &ranges_[lastHit_];
    for (size_t i = 0; i < ranges_.size(); ++i) {
        if (holds(ranges_[i])) {
            lastHit_ = i;
            return &ranges_[i];
        }
    }
    return nullptr;
}

void Bus::cycle() {
    // In real time the microsecond passes by itself, and what fell due waits
    // for the machine's next wait: a machine that runs late would otherwise
    // let a burst of overdue bytes into the UART within a few bus cycles,
    // faster than any line can carry them.
    if (clock_.mode() == Clock::Mode::Virtual) clock_.advanceTo(clock_.now() + kCycle);
}

uint8_t Bus::in(uint16_t port) {
    const Range* range = find(port);
    uint8_t value = range ? range->reader(port) : 0xFF;
    cycle();
    return value;
}

void Bus::out(uint16_t port, uint8_t value) {
    if (const Range* range = find(port)) range->writer(port, value);
    cycle();
}

}  // namespace pc
