// The BIOS data area at segment 0x40: the serial-port table and the timer
// tick count, which follows the machine's clock.
#ifndef PICDL_PC_BIOS_H
#define PICDL_PC_BIOS_H

#include <array>
#include <cstdint>

#include "pc/clock.h"
#include "seam/pc_hardware.h"

namespace pc {

class Bios {
public:
    // tickStart: the tick count when the machine starts (0 is midnight), so
    // a test can start just before the midnight wrap.
    Bios(const Clock& clock, uint32_t tickStart);

    // Serial-port table: entry i is the base address of COMi+1, 0 for none.
    // This machine has a port only at entry 2 (0x3E8), and only while a
    // line is wired to it; entries 0, 1 and 3 are 0.
    void setSerialPort(int entry, uint16_t base) { serial_.at(entry) = base; }
    uint16_t serialPort(int entry) const { return serial_.at(entry); }

    // Ticks since midnight, wrapping to 0 at 0x1800B0.
    uint32_t ticks() const { return ticksAt(clock_.now()); }
    uint32_t ticksAt(Nanos t) const;
    // The first time after t at which the tick count changes.
    Nanos nextTickTime(Nanos t) const;

    // Reads of segment 0x40 see the table and the count; anything else is 0.
    uint16_t peek(uint16_t segment, uint16_t offset) const;
    uint32_t peekl(uint16_t segment, uint16_t offset) const;

private:
    uint8_t byteAt(uint16_t offset, Nanos t) const;

    uint64_t ticksIn(Nanos t) const;

    const Clock& clock_;
    uint32_t tickStart_;
    mutable uint64_t cachedTicks_ = 0;
    mutable Nanos cachedFrom_ = 1, cachedUntil_ = 0;  // empty until first read
    std::array<uint16_t, kBiosSerialEntries> serial_{};
};

}  // namespace pc

#endif
