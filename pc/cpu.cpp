#include "pc/cpu.h"

#include <utility>

#include "pc/machine.h"

namespace pc {

namespace {

// The stand-in BIOS's handler for vector N. A different function per vector,
// so a test can tell which one a vector holds.
template <uint8_t N>
void BiosHandler() {
    Machine* machine = Machine::current();
    if (!machine) return;
    machine->cpu().noteBiosHandler(N);
    if constexpr (N >= kPicVectorBase && N < kPicVectorBase + kPicLines)
        machine->pic().write(kPicCommand, kPicEoi);
}

template <size_t... I>
constexpr std::array<DosIsr, sizeof...(I)> MakeBiosTable(std::index_sequence<I...>) {
    return {&BiosHandler<static_cast<uint8_t>(I)>...};
}

constexpr std::array<DosIsr, 256> kBiosTable = MakeBiosTable(std::make_index_sequence<256>());

}  // namespace

Cpu::Cpu() : vectors_(kBiosTable) {}

DosIsr Cpu::biosHandler(uint8_t n) { return kBiosTable[n]; }

int Cpu::deliverPending(Pic8259& pic) {
    int delivered = 0;
    while (if_) {
        int line = pic.pending();
        if (line < 0) break;
        uint8_t vector = pic.acknowledge(line);
        bool saved = if_;
        if_ = false;
        if (DosIsr handler = vectors_[vector]) handler();
        if_ = saved;  // IRET restores the flags
        ++delivered;
    }
    return delivered;
}

}  // namespace pc
