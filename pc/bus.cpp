#include "bus.h"

namespace pc {

void Bus::map(uint16_t first, uint16_t count, Reader reader, Writer writer) {
    ranges_.push_back(Range{first, count, std::move(reader), std::move(writer)});
}

const Bus::Range* Bus::find(uint16_t port) const {
    for (const Range& range : ranges_)
        if (port >= range.first && port - range.first < range.count) return &range;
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
