// The CPU as the program sees it: the interrupt flag and the vector table.
// Interrupts reach the program only through deliver(), which the machine
// calls at its defined points (after port I/O, at enable, during delay and
// idle), so a handler never runs concurrently with the program.
#ifndef PICDL_PC_CPU_H
#define PICDL_PC_CPU_H

#include <array>
#include <cstdint>

#include "seam/dos.h"
#include "pc/pic8259.h"

namespace pc {

class Cpu {
public:
    Cpu();

    bool interruptFlag() const { return if_; }
    void cli() { if_ = false; }
    void sti() { if_ = true; }

    DosIsr vector(uint8_t n) const { return vectors_[n]; }
    void setVector(uint8_t n, DosIsr handler) { vectors_[n] = handler; }

    // The stand-in BIOS's own handler for vector n, which the table holds at
    // start: a different function for every vector. For the controller's
    // lines (0x08-0x0F) it acknowledges the interrupt with an EOI.
    static DosIsr biosHandler(uint8_t n);

    // While the interrupt flag is set and the controller has a line to
    // deliver: take it, clear the flag, call its handler, and restore the
    // flag on return (IRET). Returns the number of handlers run. The usual
    // case, nothing requested, is answered inline: the machine asks after
    // every port access.
    int deliver(Pic8259& pic) { return if_ && (pic.requests() & ~pic.mask()) ? deliverPending(pic) : 0; }

    // How many times the BIOS's own handler of vector n has run.
    unsigned biosHandlerRuns(uint8_t n) const { return biosRuns_[n]; }
    void noteBiosHandler(uint8_t n) { ++biosRuns_[n]; }

private:
    int deliverPending(Pic8259& pic);

    bool if_ = true;
    std::array<DosIsr, 256> vectors_{};
    std::array<unsigned, 256> biosRuns_{};
};

}  // namespace pc

#endif
