// The 8259 interrupt controller model (the PC's master controller): a
// request latch, a mask register and an in-service bit per line, fixed
// priority (line 0 highest), and the non-specific end of interrupt.
#ifndef PICDL_PC_PIC8259_H
#define PICDL_PC_PIC8259_H

#include <cstdint>

#include "seam/pc_hardware.h"

namespace pc {

class Pic8259 {
public:
    // Port access: kPicCommand (0x20) and kPicMask (0x21).
    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value);

    // A device's interrupt output. Requests are edge-triggered as the PC
    // programs the controller: a rising level sets the request; a level that
    // falls before the request is taken withdraws it.
    void setLine(int line, bool level);

    // The line the CPU would be interrupted by now, or -1: requested,
    // unmasked, and no line of the same or higher priority in service.
    int pending() const;
    // The CPU takes the interrupt (INTA): the request moves to in service.
    // Returns the vector.
    uint8_t acknowledge(int line);

    uint8_t mask() const { return imr_; }
    uint8_t requests() const { return irr_; }
    uint8_t inService() const { return isr_; }

private:
    uint8_t imr_ = 0xFF;  // every line masked at start, as the BIOS leaves unused ones
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t levels_ = 0;  // the input lines as they are now
};

}  // namespace pc

#endif
