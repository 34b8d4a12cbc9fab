// The BIOS timer tick count, which the driver's and the port layer's time
// limits are measured in: about 18.2 ticks a second, wrapping at midnight.
// Internal to serial/, and the camera link's drain of the line.
#ifndef PICDL_SERIAL_TICKS_H
#define PICDL_SERIAL_TICKS_H

#include <cstdint>

#include "seam/dos.h"
#include "seam/pc_hardware.h"

constexpr uint32_t SecondsPerDay = 86400;

inline uint32_t BiosTicks(void) { return dos_peekl(kBiosSegment, kBiosTicks); }

// Ticks since start, across the midnight wrap of the BIOS count.
inline uint32_t TicksSince(uint32_t start) {
    uint32_t now = BiosTicks();
    uint32_t elapsed = now - start;
    if (now < start) elapsed += kTicksPerDay;
    return elapsed;
}

#endif
