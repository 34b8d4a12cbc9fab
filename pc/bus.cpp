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

void Bus::cycle() { clock_.advanceTo(clock_.now() + kCycle); }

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
