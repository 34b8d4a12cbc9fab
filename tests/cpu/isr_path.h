// The UART's interrupt path on the CPU model: CPUPROBE.COM opens COM3 at
// 115200 bit/s with XON/XOFF on a 64-byte ring and stops at probe_ready;
// each interrupt then delivers bytes and counts the instructions from the
// vector's entry to the IRET back, inclusive.
#ifndef PICDL_TESTS_CPU_ISR_PATH_H
#define PICDL_TESTS_CPU_ISR_PATH_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cpu/real_pc.h"

namespace cpu {

inline std::string ProbeDir() { return PICDL_CPU_PROBE_DIR; }
inline Image ProbeImage() { return LoadImage(ProbeDir() + "/CPUPROBE.COM", ProbeDir() + "/obj/CPUPROBE.elf"); }
inline Image ProgramImage(const std::string& name) {
    return LoadImage(std::string(PICDL_DOS_DIR) + "/" + name + ".COM", std::string(PICDL_DOS_DIR) + "/obj/" + name + ".elf");
}

// The ring's high-water mark: three quarters of the probe's 64 bytes.
constexpr int kProbeHighWater = 48;

struct InterruptCost {
    uint64_t instructions = 0;
    size_t bytesTaken = 0;    // from the UART during this interrupt
    size_t bytesSent = 0;     // to the UART during this interrupt
    bool eoi = false;
    bool back = false;        // returned to where it interrupted
};

// Raises IRQ 4 with these bytes waiting in the UART (the FIFO holds them all
// when the model has one; without, the next comes only once the first is read
// in an 8250, which the model does not pace: it offers them all at once).
inline InterruptCost RaiseUartInterrupt(RealPc& pc, const std::vector<uint8_t>& bytes) {
    InterruptCost cost;
    const size_t sentBefore = pc.tx.size();
    const int eoisBefore = pc.picEois;
    pc.rx.insert(pc.rx.end(), bytes.begin(), bytes.end());
    pc.picInService |= 0x10;
    pc.instructions = 0;
    pc.CountInstructions(true);
    pc.Interrupt(RealPc::kComVector);
    cost.back = pc.Continue(pc.image.Symbol("probe_ready"));
    pc.CountInstructions(false);
    cost.instructions = pc.instructions;
    cost.bytesTaken = bytes.size() - pc.rx.size();
    cost.bytesSent = pc.tx.size() - sentBefore;
    cost.eoi = pc.picEois > eoisBefore;
    return cost;
}

}  // namespace cpu

#endif
