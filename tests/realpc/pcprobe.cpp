// PCPROBE.COM, for the tests on an emulated PC only.
//
//     PCPROBE X87    prints "cr0 XXXX nm N x87 S": the low word of CR0, then
//                    how many device-not-available faults (INT 7) the x87
//                    sum 1 + 1 raised, and the sum it stored
//     PCPROBE OFF    ends the emulator: QEMU's debug-exit port and Bochs's
//                    shutdown port; neither is there on a real PC
//
// A program that leaves CR0's TS or EM bit set makes the next x87
// instruction fault; the catcher counts the fault, clears both bits and
// returns, so that the sum still completes and the check reports the fault
// instead of hanging. CR0 is read with SMSW, which virtual-8086 mode allows.
#include <cstdio>
#include <cstring>

#include "dos/runtime.h"
#include "seam/dos.h"

extern "C" {
uint16_t pcprobe_faults;
void pcprobe_on_nm(void);
}

asm(".section .text.pcprobe_on_nm, \"ax\"\n"
    ".globl pcprobe_on_nm\n"
    "pcprobe_on_nm:\n"
    "  incw %cs:pcprobe_faults\n"
    "  pushl %eax\n"
    "  movl %cr0, %eax\n"
    "  andl $0xFFFFFFF3, %eax\n"
    "  movl %eax, %cr0\n"
    "  popl %eax\n"
    "  iretw\n"
    "  .text\n");

namespace {

constexpr uint8_t kNmVector = 7;
constexpr uint16_t kDebugExitPort = 0xF4;
constexpr uint16_t kShutdownPort = 0x8900;

// The vector is written in the table directly, and put back before the end.
void SetVector(uint8_t vector, uint32_t value) {
    asm volatile(
        "pushw %%ds\n\t"
        "pushw $0\n\t"
        "popw %%ds\n\t"
        "movl %0, (%1)\n\t"
        "popw %%ds"
        :
        : "r"(value), "r"(static_cast<uint32_t>(vector) * 4)
        : "memory");
}

void Print(const char* text) { dos_write(DOS_STDOUT, text, std::strlen(text)); }

int CheckX87(void) {
    uint16_t msw;
    asm volatile("smsw %0" : "=r"(msw));
    const uint32_t previous = dos_peekl(0, kNmVector * 4);
    const uint32_t catcher =
        static_cast<uint32_t>(dosrt::ProgramSegment()) << 16 | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&pcprobe_on_nm));
    asm volatile("cli");
    SetVector(kNmVector, catcher);
    asm volatile("sti");
    int16_t sum = 0;
    asm volatile("fninit\n\tfld1\n\tfld1\n\tfaddp\n\tfistps %0\n\tfwait" : "=m"(sum) : : "memory");
    asm volatile("cli");
    SetVector(kNmVector, previous);
    asm volatile("sti");
    char line[48];
    std::snprintf(line, sizeof line, "cr0 %04x nm %u x87 %d\n", msw, pcprobe_faults, sum);
    Print(line);
    return 0;
}

void PowerOff(void) {
    static const char kShutdown[] = "Shutdown";
    for (const char* c = kShutdown; *c; ++c) dos_outportb(kShutdownPort, static_cast<uint8_t>(*c));
    dos_outportb(kDebugExitPort, 0);
}

}  // namespace

int dos_main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "X87") == 0 || std::strcmp(what, "x87") == 0) return CheckX87();
    if (std::strcmp(what, "OFF") == 0 || std::strcmp(what, "off") == 0) {
        PowerOff();
        Print("PCPROBE: no emulator to end\n");
        return 1;
    }
    Print("usage: PCPROBE X87|OFF\n");
    return 1;
}
