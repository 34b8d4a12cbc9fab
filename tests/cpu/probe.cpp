// CPUPROBE.COM, for the CPU-model tests only: the runtime and the serial
// driver as the programs link them, driven by its first argument into the
// state a test examines. It stops at probe_ready, where the test takes
// over (raises interrupts, reads memory), and then goes on to the ending
// its second argument names.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/runtime.h"
#include "seam/dos.h"
#include "serial/serial.h"

extern "C" {
// Where the test takes over; it finds the address in the ELF.
__attribute__((noinline)) void probe_ready(void) { asm volatile("" ::: "memory"); }
// An interrupt handler that keeps nothing: every general register, ES and
// the direction flag changed. The entry that calls it must put them back.
void probe_clobber(void);
uint32_t probe_calls;  // probe_clobber's calls
// The reading side: one byte from the ring, as the port I/O layer takes it.
__attribute__((noinline)) int probe_get_byte(void) { return SerialOps.getByte(); }
}

asm(".section .text.probe_clobber, \"ax\"\n"
    ".globl probe_clobber\n"
    "probe_clobber:\n"
    "  incl probe_calls\n"
    "  movl $0xA5A5A5A5, %eax\n"
    "  movl %eax, %ebx\n"
    "  movl %eax, %ecx\n"
    "  movl %eax, %edx\n"
    "  movl %eax, %esi\n"
    "  movl %eax, %edi\n"
    "  movl %eax, %ebp\n"
    "  movw $0x1234, %ax\n"
    "  movw %ax, %es\n"
    "  std\n"
    "  retl\n"
    "  .text\n");

namespace {

bool Is(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

void Line(const char* text) { dos_write(DOS_STDOUT, text, std::strlen(text)); }

}  // namespace

int dos_main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    const char* ending = argc > 2 ? argv[2] : "normal";
    if (Is(what, "args")) {
        for (int i = 0; i < argc; ++i) {
            Line(argv[i]);
            Line("|");
        }
        return argc;
    }
    if (Is(what, "isr")) {
        // The program's interrupt slots: the fifth is refused.
        for (uint8_t v = 0x60; v < 0x65; ++v) dos_setvect(v, probe_clobber);
        probe_ready();
        return 0;
    }
    if (Is(what, "hooks")) {
        // The runtime's own hooks: more than its table holds.
        int hooked = 0;
        uint32_t previous;
        for (uint8_t v = 0x70; v < 0x78; ++v) hooked += dosrt::HookVector(v, probe_clobber, &previous) ? 1 : 0;
        probe_ready();
        return hooked;
    }
    if (Is(what, "block")) {
        // The picture's block: 70001 bytes, and a copy in and out that
        // starts at an odd offset below 64 KB, ends above it and has an odd
        // count; then one too large for the machine.
        static uint8_t pattern[3001], back[3001];
        for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);
        uint32_t largest = 0;
        char line[96];
        const int taken = dos_blockalloc(70001, &largest);
        const int put = dos_blockput(65535, pattern, sizeof pattern);
        const int get = dos_blockget(65535, back, sizeof back);
        const int past = dos_blockput(70000, pattern, 2);
        std::snprintf(line, sizeof line, "alloc %d put %d get %d same %d past %d\n", taken, put, get,
                      std::memcmp(pattern, back, sizeof back) == 0 ? 1 : 0, past);
        Line(line);
        probe_ready();
        const int large = dos_blockalloc(2u << 20, &largest);
        std::snprintf(line, sizeof line, "large %d largest %lu\n", large, static_cast<unsigned long>(largest));
        Line(line);
        return 0;
    }
    if (Is(what, "serial") || Is(what, "machine")) {
        // A picture's block and the serial port at 115200 bit/s with flow
        // control on a small ring, so that a few bytes reach the XOFF level.
        const PortConfig config = {115200, 64, 1, 0x03};
        uint32_t largest = 0;
        if (dos_blockalloc(4096, &largest) != 0) return 4;
        if (SerialInit(&config) != 0) return 2;
        probe_ready();
        if (Is(ending, "abort")) dos_abort();
        if (Is(ending, "error")) dos_exit(1);
        if (Is(ending, "wait")) for (;;) dos_idle();
        if (Is(ending, "read")) return probe_get_byte();
        UartClose();
        return 0;
    }
    Line("usage: CPUPROBE args|isr|hooks|block|serial|machine [normal|abort|error|wait|read]\n");
    return 1;
}
