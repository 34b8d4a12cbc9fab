// The DOS-style interface on the stand-in PC: each call goes to the current
// machine. The same names as the real machine's (dos/seam.cpp).
#include "seam/dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/machine.h"
#include "seam/pc_hardware.h"

namespace {

// Looks the machine up anew on each call, so the wrappers below follow whichever one is current.
// With none it prints a message and ends the process, so callers use the reference unchecked.
pc::Machine& M() {
    pc::Machine* machine = pc::Machine::current();
    if (!machine) {
        std::fputs("picdl: DOS call with no machine\n", stderr);
        std::abort();
    }
    return *machine;
}

}  // namespace

uint8_t dos_inportb(uint16_t port) { return M().inportb(port); }
void dos_outportb(uint16_t port, uint8_t value) { M().outportb(port, value); }

DosIsr dos_getvect(uint8_t vector) { return M().cpu().vector(vector); }
void dos_setvect(uint8_t vector, DosIsr handler) { M().cpu().setVector(vector, handler); }
void dos_disable(void) { M().disable(); }
void dos_enable(void) { M().enable(); }

// The port at the BIOS table's third entry, as the wiring set it.
DosComPort dos_comport(void) {
    // The IRQ is worked out from the base just read, so the two agree even if the table entry
    // changes between calls.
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
int dos_setftime(std::FILE* file, const dos_ftime* when) { return M().setFileTime(file, *when); }

// The picture's block: plain memory of the host.
namespace {
// One block for the whole process, not one per machine; the size is 0 whenever the pointer is
// null.
uint8_t* block = nullptr;
uint32_t blockSize = 0;

// The offset is checked first so that the subtraction cannot wrap, and no sum is formed that could
// overflow. With a size of 100, offset 90 takes 10 bytes but not 11, and offset 100 takes only a
// count of 0.
bool InBlock(uint32_t offset, size_t count) {
    return block != nullptr && offset <= blockSize && count <= blockSize - offset;
}
}  // namespace

// The old block goes first, so its contents are lost even when the new allocation fails. largest
// is written only on failure.
int dos_blockalloc(uint32_t size, uint32_t* largest) {
    dos_blockfree();
    // malloc(0) may return null, which would look like a failure.
    block = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (block == nullptr) {
        *largest = DOS_BLOCK_UNKNOWN;
        return -1;
    }
    blockSize = size;
    return 0;
}

int dos_blockput(uint32_t offset, const void* bytes, size_t count) {
    if (!InBlock(offset, count)) return -1;
    if (count != 0) std::memcpy(block + offset, bytes, count);
    return 0;
}

int dos_blockget(uint32_t offset, void* bytes, size_t count) {
    if (!InBlock(offset, count)) return -1;
    if (count != 0) std::memcpy(bytes, block + offset, count);
    return 0;
}

void dos_blockfree(void) {
    std::free(block);
    block = nullptr;
    blockSize = 0;
}
