#include "pc/bios.h"

namespace pc {

namespace {

// Timer ticks in t nanoseconds: t * 1193182 / 65536 / 1e9, rounded down.
uint64_t TicksIn(Nanos t) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * kPitHz /
                                 (static_cast<unsigned __int128>(kPitDivisor) * kSecond));
}

}  // namespace

Bios::Bios(const Clock& clock, uint32_t tickStart) : clock_(clock), tickStart_(tickStart % kTicksPerDay) {}

// The first time at which TicksIn reaches k: ceil(k * 65536e9 / 1193182).
static Nanos TickTime(uint64_t k) {
    unsigned __int128 at = static_cast<unsigned __int128>(k) * kPitDivisor * kSecond;
    return static_cast<Nanos>((at + kPitHz - 1) / kPitHz);
}

uint64_t Bios::ticksIn(Nanos t) const {
    // The tick count is read far more often than it changes: keep the span
    // of the tick last computed.
    if (t < cachedFrom_ || t >= cachedUntil_) {
        cachedTicks_ = TicksIn(t);
        cachedFrom_ = TickTime(cachedTicks_);
        cachedUntil_ = TickTime(cachedTicks_ + 1);
    }
    return cachedTicks_;
}

uint32_t Bios::ticksAt(Nanos t) const {
    return static_cast<uint32_t>((tickStart_ + ticksIn(t)) % kTicksPerDay);
}

Nanos Bios::nextTickTime(Nanos t) const {
    ticksIn(t);
    return cachedUntil_;
}

uint8_t Bios::byteAt(uint16_t offset, Nanos t) const {
    if (offset < kBiosSerialTable + 2 * kBiosSerialEntries) {
        uint16_t entry = serial_[(offset - kBiosSerialTable) / 2];
        return static_cast<uint8_t>(offset % 2 ? entry >> 8 : entry);
    }
    if (offset >= kBiosTicks && offset < kBiosTicks + 4) {
        uint32_t ticks = ticksAt(t);
        return static_cast<uint8_t>(ticks >> (8 * (offset - kBiosTicks)));
    }
    return 0;
}

// A word is read at one moment: the tick count cannot change between its
// bytes.
uint16_t Bios::peek(uint16_t segment, uint16_t offset) const {
    if (segment != kBiosSegment) return 0;
    Nanos t = clock_.now();
    return static_cast<uint16_t>(byteAt(offset, t) | byteAt(static_cast<uint16_t>(offset + 1), t) << 8);
}

uint32_t Bios::peekl(uint16_t segment, uint16_t offset) const {
    if (segment != kBiosSegment) return 0;
    Nanos t = clock_.now();
    if (offset == kBiosTicks) return ticksAt(t);  // the common read, whole
    uint32_t value = 0;
    for (uint16_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(byteAt(static_cast<uint16_t>(offset + i), t)) << (8 * i);
    return value;
}

}  // namespace pc
