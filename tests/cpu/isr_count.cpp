// Prints the instructions the UART's interrupt path executes on the CPU
// model for one received byte, and for the byte that reaches the ring's
// high-water mark and so also asks for XOFF, next to the budget of 60 a
// byte. Run by bench/run.
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "tests/cpu/isr_path.h"

namespace {

constexpr uint64_t kBudget = 60;

struct Row {
    const char* what;
    cpu::InterruptCost cost;
};

}  // namespace

int main() {
    try {
        const cpu::Image image = cpu::ProbeImage();
        int misses = 0;
        std::printf("== UART interrupt path on the CPU model (CPUPROBE.COM, the programs' runtime and driver)\n");
        std::printf("%-44s %12s %6s %6s %9s %7s\n", "interrupt", "instructions", "bytes", "sent", "per byte", "budget");
        for (bool fifo : {false, true}) {
            cpu::RealPc pc(image, fifo ? "serial wait" : "serial wait");
            pc.hasFifo = fifo;
            if (!pc.Run(0x100, image.Symbol("probe_ready"))) {
                std::printf("the probe did not reach probe_ready: %s\n", pc.error.c_str());
                return 1;
            }
            std::vector<Row> rows;
            rows.push_back({"one byte", cpu::RaiseUartInterrupt(pc, {0x41})});
            for (int i = 1; i < cpu::kProbeHighWater - 1; ++i) cpu::RaiseUartInterrupt(pc, {0x42});
            rows.push_back({"the byte that reaches XOFF's level", cpu::RaiseUartInterrupt(pc, {0x43})});
            if (fifo && pc.fifoEnabled) {
                cpu::RealPc pc8(image, "serial wait");
                pc8.hasFifo = true;
                pc8.Run(0x100, image.Symbol("probe_ready"));
                rows.push_back({"eight bytes in the FIFO", cpu::RaiseUartInterrupt(pc8, std::vector<uint8_t>(8, 0x44))});
            }
            for (const Row& row : rows) {
                const size_t bytes = row.cost.bytesTaken == 0 ? 1 : row.cost.bytesTaken;
                const uint64_t perByte = row.cost.instructions / bytes;
                char what[64];
                std::snprintf(what, sizeof what, "%s, %s", fifo ? "16550A" : "8250", row.what);
                std::printf("%-44s %12" PRIu64 " %6zu %6zu %9" PRIu64 " %7" PRIu64 "%s\n", what, row.cost.instructions,
                            row.cost.bytesTaken, row.cost.bytesSent, perByte, kBudget,
                            perByte > kBudget ? "  above the budget" : "");
                if (perByte > kBudget) ++misses;
                if (!row.cost.back || !row.cost.eoi) {
                    std::printf("  the interrupt did not come back with its end-of-interrupt sent\n");
                    ++misses;
                }
            }
            if (fifo && !pc.fifoEnabled) std::printf("(16550A: the driver left the FIFO off)\n");
        }
        std::printf("%d figures missed their targets\n", misses);
        return 0;
    } catch (const std::exception& e) {
        std::printf("picdl-isr-count: %s\n", e.what());
        return 1;
    }
}
