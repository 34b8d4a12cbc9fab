// The DOS-style interface: each call goes to the current machine.
#include "seam/dos.h"

#include <cstdio>
#include <cstdlib>

#include "pc/machine.h"
#include "seam/pc_hardware.h"

namespace {

// Ends the process when no machine is current, so callers use the reference unchecked. The message
// goes straight to stderr, since the console belongs to a machine.
pc::Machine& M() {
    pc::Machine* machine = pc::Machine::current();
    if (!machine) {
        std::fputs("picdl: DOS call with no machine\n", stderr);
        std::abort();
    }
    return *machine;
}

}  // namespace

// Pending interrupts are delivered after port I/O, so a handler may have run before this returns.
uint8_t dos_inportb(uint16_t port) { return M().inportb(port); }
void dos_outportb(uint16_t port, uint8_t value) { M().outportb(port, value); }

DosIsr dos_getvect(uint8_t vector) { return M().cpu().vector(vector); }
// A null handler is stored as it is: deliverPending still acknowledges the line but calls nothing.
void dos_setvect(uint8_t vector, DosIsr handler) { M().cpu().setVector(vector, handler); }
void dos_disable(void) { M().disable(); }
void dos_enable(void) { M().enable(); }

// The port at the BIOS table's third entry, as the wiring set it.
DosComPort dos_comport(void) {
    // Read afresh at each call, and the IRQ is derived from this same value, so the pair agrees.
    const uint16_t base = M().peek(kBiosSegment, kBiosCom3Entry);
    return {base, ThirdPortIrq(base)};
}

uint16_t dos_peek(uint16_t segment, uint16_t offset) { return M().peek(segment, offset); }
uint32_t dos_peekl(uint16_t segment, uint16_t offset) { return M().peekl(segment, offset); }

int dos_kbhit(void) { return M().kbhit(); }
int dos_getch(void) { return M().getch(); }
void dos_delay(uint16_t ms) { M().delay(ms); }
void dos_idle(void) { M().idle(); }
DosSignalHandler dos_signal(int sig, DosSignalHandler handler) { return M().signal(sig, handler); }

void dos_exit(int status) { M().exit(status); }
void dos_abort(void) { M().abort(); }

void dos_write(int handle, const void* bytes, size_t count) { M().write(handle, bytes, count); }
// when is dereferenced here and must not be null.
int dos_setftime(std::FILE* file, const dos_ftime* when) { return M().setFileTime(file, *when); }
