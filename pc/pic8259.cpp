#include "pc/pic8259.h"

namespace pc {

uint8_t Pic8259::read(uint16_t port) const {
    // The command port reads the request register, the state after reset.
    return port == kPicMask ? imr_ : irr_;
}

void Pic8259::write(uint16_t port, uint8_t value) {
    if (port == kPicMask) {
        imr_ = value;
        return;
    }
    // Only the non-specific EOI is modelled: it ends the highest-priority
    // line in service. Other commands (initialisation, specific EOI) are
    // not used by the program and are ignored.
    if (value == kPicEoi) {
        for (int line = 0; line < kPicLines; ++line) {
            uint8_t bit = static_cast<uint8_t>(1u << line);
            if (isr_ & bit) {
                isr_ = static_cast<uint8_t>(isr_ & ~bit);
                break;
            }
        }
    }
}

void Pic8259::setLine(int line, bool level) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    bool was = (levels_ & bit) != 0;
    if (level && !was) irr_ |= bit;
    if (!level) irr_ = static_cast<uint8_t>(irr_ & ~bit);
    levels_ = level ? static_cast<uint8_t>(levels_ | bit) : static_cast<uint8_t>(levels_ & ~bit);
}

int Pic8259::pending() const {
    if (!(irr_ & ~imr_)) return -1;  // the common case: nothing requested
    for (int line = 0; line < kPicLines; ++line) {
        uint8_t bit = static_cast<uint8_t>(1u << line);
        if (isr_ & bit) return -1;  // this or a lower line would wait behind it
        if ((irr_ & bit) && !(imr_ & bit)) return line;
    }
    return -1;
}

uint8_t Pic8259::acknowledge(int line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
    isr_ |= bit;
    return static_cast<uint8_t>(kPicVectorBase + line);
}

}  // namespace pc
