// The I/O bus: routes port reads and writes by address to the device models.
// Each access is one bus cycle of 1 us of machine time, so a loop polling a
// register moves the virtual clock (and whatever is due on it) along. In
// real time events run only at the machine's waits (delay, idle).
#ifndef PICDL_PC_BUS_H
#define PICDL_PC_BUS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/clock.h"

namespace pc {

class Bus {
public:
    using Reader = std::function<uint8_t(uint16_t port)>;
    using Writer = std::function<void(uint16_t port, uint8_t value)>;
    static constexpr Nanos kCycle = kMicro;

    explicit Bus(Clock& clock) : clock_(clock) {}

    // Ports first .. first+count-1 go to this device.
    void map(uint16_t first, uint16_t count, Reader reader, Writer writer);

    // An unmapped port reads 0xFF (nothing drives the bus) and ignores writes.
    // Inline, with the cycle: each received byte costs several accesses.
    uint8_t in(uint16_t port) {
        const Range* range = find(port);
        uint8_t value = range ? range->reader(port) : 0xFF;
        cycle();
        return value;
    }
    void out(uint16_t port, uint8_t value) {
        if (const Range* range = find(port)) range->writer(port, value);
        cycle();
    }

private:
    struct Range {
        uint16_t first, count;
        Reader reader;
        Writer writer;
    };
    // The program talks to one device at a time: the range that answered
    // last is tried first.
    const Range* find(uint16_t port) const {
        if (lastHit_ < ranges_.size() && static_cast<uint16_t>(port - ranges_[lastHit_].first) < ranges_[lastHit_].count)
            return &ranges_[lastHit_];
        return search(port);
    }
    const Range* search(uint16_t port) const;
    // In real time the microsecond passes by itself, and what fell due waits
    // for the machine's next wait: a machine that runs late would otherwise
    // let a burst of overdue bytes into the UART within a few bus cycles,
    // faster than any line can carry them.
    void cycle() {
        if (clock_.moved()) clock_.advanceTo(clock_.now() + kCycle);
    }

    Clock& clock_;
    std::vector<Range> ranges_;
    mutable size_t lastHit_ = 0;
};

}  // namespace pc

#endif
