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
    uint64_t portAccesses = 0;  // of them IN or OUT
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
    const uint64_t portsBefore = pc.portAccesses;
    pc.CountInstructions(true);
    pc.Interrupt(RealPc::kComVector);
    cost.back = pc.Continue(pc.image.Symbol("probe_ready"));
    pc.CountInstructions(false);
    cost.instructions = pc.instructions;
    cost.portAccesses = pc.portAccesses - portsBefore;
    cost.bytesTaken = bytes.size() - pc.rx.size();
    cost.bytesSent = pc.tx.size() - sentBefore;
    cost.eoi = pc.picEois > eoisBefore;
    return cost;
}

// Calls the probe's probe_get_byte from probe_ready, as the port I/O layer
// takes a byte from the ring; the instructions it took, -1 if it did not
// come back. *value gets what it returned.
inline int64_t TakeByte(RealPc& pc, int* value) {
    const uint32_t ready = pc.image.Symbol("probe_ready");
    const uint32_t esp = pc.Reg(UC_X86_REG_ESP) - 4;
    pc.WriteDword(pc.Linear(static_cast<uint16_t>(pc.Reg(UC_X86_REG_SS)), esp & 0xFFFF), ready);
    pc.SetReg(UC_X86_REG_ESP, esp);
    pc.SetReg(UC_X86_REG_EIP, pc.image.Symbol("probe_get_byte"));
    pc.instructions = 0;
    pc.CountInstructions(true);
    const bool back = pc.Continue(ready);
    pc.CountInstructions(false);
    *value = static_cast<int16_t>(pc.Reg(UC_X86_REG_EAX));
    return back ? static_cast<int64_t>(pc.instructions) : -1;
}

}  // namespace cpu

#endif
