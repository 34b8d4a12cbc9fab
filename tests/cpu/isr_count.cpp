// Prints the instructions the UART's interrupt path executes on the CPU
// model, from the vector's entry to the IRET, for one received byte, for the
// byte that reaches the ring's high-water mark and so also asks for XOFF,
// and for a full FIFO, next to the budget of 60 a byte; then what that
// leaves of a byte time at 115200 bit/s on three CPUs. Run by bench/run.
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "tests/cpu/isr_path.h"

namespace {

constexpr uint64_t kBudget = 60;
constexpr double kByteMicros = 1e6 * 10 / 115200;  // 10 bits a byte at 8N1: 86.8 us
constexpr double kPortMicros = 1.0;                // an ISA I/O access

// Microseconds an instruction other than IN or OUT takes on average, in
// real mode with the 32-bit operand and address prefixes -m16 code carries:
// clocks an instruction over the clock rate. The 386SX's 16-bit bus needs two
// cycles for each 32-bit operand; the 486 runs most instructions from its
// cache in one or two clocks. The interrupt's acknowledge and IRET are
// counted as instructions too, which is generous for the IRET (22 clocks on a
// 386) but close on the whole.
struct Cpu {
    const char* name;
    double clocks;  // an instruction, on average
    double mhz;
};
constexpr Cpu kCpus[] = {{"386SX-16", 6.0, 16}, {"386DX-33", 4.5, 33}, {"486DX-33", 2.0, 33}};

struct Row {
    const char* what;
    cpu::InterruptCost cost;
};

}  // namespace

int main() {
    try {
        const cpu::Image image = cpu::ProbeImage();
        int misses = 0;
        std::printf("== UART interrupt path on the CPU model (CPUPROBE.COM: the programs' runtime and driver)\n");
        std::printf("%-44s %6s %5s %5s %5s %9s %6s", "interrupt", "instr", "I/O", "bytes", "sent", "per byte",
                    "budget");
        for (const Cpu& c : kCpus) std::printf(" %9s", c.name);
        std::printf("\n");
        for (bool fifo : {false, true}) {
            cpu::RealPc pc(image, "serial wait");
            pc.hasFifo = fifo;
            if (!pc.Run(0x100, image.Symbol("probe_ready"))) {
                std::printf("the probe did not reach probe_ready: %s\n", pc.error.c_str());
                return 1;
            }
            std::vector<Row> rows;
            rows.push_back({"one byte", cpu::RaiseUartInterrupt(pc, {0x41})});
            for (int i = 1; i < cpu::kProbeHighWater - 1; ++i) cpu::RaiseUartInterrupt(pc, {0x42});
            rows.push_back({"the byte that reaches XOFF's level", cpu::RaiseUartInterrupt(pc, {0x43})});
            if (fifo) {
                cpu::RealPc full(image, "serial wait");
                full.hasFifo = true;
                if (full.Run(0x100, image.Symbol("probe_ready")))
                    rows.push_back({"eight bytes in the FIFO", cpu::RaiseUartInterrupt(full, std::vector<uint8_t>(8, 0x44))});
            }
            for (const Row& row : rows) {
                const cpu::InterruptCost& cost = row.cost;
                const double bytes = cost.bytesTaken == 0 ? 1.0 : static_cast<double>(cost.bytesTaken);
                const double perByte = static_cast<double>(cost.instructions) / bytes;
                char what[64];
                std::snprintf(what, sizeof what, "%s, %s", fifo ? "16550A" : "8250", row.what);
                std::printf("%-44s %6" PRIu64 " %5" PRIu64 " %5zu %5zu %9.1f %6" PRIu64, what, cost.instructions,
                            cost.portAccesses, cost.bytesTaken, cost.bytesSent, perByte, kBudget);
                // What is left of a byte time: microseconds a byte spent.
                for (const Cpu& c : kCpus) {
                    const double micros = (static_cast<double>(cost.instructions - cost.portAccesses) * c.clocks / c.mhz +
                                           static_cast<double>(cost.portAccesses) * kPortMicros) / bytes;
                    std::printf(" %8.1f%%", 100.0 * (kByteMicros - micros) / kByteMicros);
                }
                std::printf("%s\n", perByte > kBudget ? "  above the budget" : "");
                if (perByte > kBudget) ++misses;
                if (!cost.back || !cost.eoi || cost.bytesTaken != bytes) {
                    std::printf("  the interrupt did not take every byte and come back with its end-of-interrupt sent\n");
                    ++misses;
                }
            }
            if (!fifo) {
                int value = 0;
                const int64_t taken = cpu::TakeByte(pc, &value);
                std::printf("%-44s %6" PRId64 "  (with the call into the driver; returned %d)\n",
                            "8250, reading side: a byte from the ring", taken, value);
            }
            if (fifo && !pc.fifoEnabled) std::printf("(16550A: the driver left the FIFO off)\n");
        }
        std::printf("(the CPU columns: the share of the 86.8 us byte time at 115200 bit/s left over; an I/O access\n"
                    " 1 us, any other instruction 6 clocks at 16 MHz, 4.5 at 33 MHz, 2 at 33 MHz)\n");
        std::printf("%d figures missed their targets\n", misses);
        return 0;
    } catch (const std::exception& e) {
        std::printf("picdl-isr-count: %s\n", e.what());
        return 1;
    }
}
