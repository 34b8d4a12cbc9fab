// The heap: one block of extended memory from the XMS driver, reached in
// flat real mode. DS and ES get a 4 GB limit, so a byte at linear address L
// is at offset L - (the program's segment × 16) from DS, and pointers into
// the block are ordinary 32-bit pointers for the compiled code.
//
// The block is set up at the first allocation, so that a bad command line
// still shows only its own message. Where it cannot be had the program ends
// there with one line and status 1: before the first allocation nothing of
// the machine has been touched.
#include <cstdlib>
#include <cstring>

#include "dos/heap.h"
#include "dos/runtime.h"
#include "seam/dos.h"

extern "C" {
void dosrt_enter_flat(void);
extern uint64_t dosrt_gdt[2];
extern uint8_t dosrt_gdtr[6];
}

namespace dosrt {

namespace {

// XMS driver functions (AH), called through the driver's entry point.
constexpr uint8_t kXmsLocalEnableA20 = 0x05;
constexpr uint8_t kXmsLocalDisableA20 = 0x06;
constexpr uint8_t kXmsQueryFree = 0x08;
constexpr uint8_t kXmsAllocate = 0x09;
constexpr uint8_t kXmsFree = 0x0A;
constexpr uint8_t kXmsLock = 0x0C;
constexpr uint8_t kXmsUnlock = 0x0D;
constexpr uint8_t kXmsPresentAnswer = 0x80;

constexpr uint8_t kFaultVector = 0x0D;  // general protection, in real mode
constexpr uint16_t kMswProtectionEnable = 0x0001;

// Less than this is not worth running with: the smallest picture run needs
// the receive ring, the port buffers and a picture.
constexpr uint16_t kMinimumKb = 256;

uint32_t xmsEntry;  // far pointer
uint16_t xmsHandle;
bool allocated, locked, a20Enabled, ready;

struct XmsResult {
    uint16_t ax, bx, dx;
};

XmsResult XmsCall(uint8_t function, uint16_t dx) {
    XmsResult r{static_cast<uint16_t>(function << 8), 0, dx};
    asm volatile("lcallw *%[entry]"
                 : "+a"(r.ax), "+b"(r.bx), "+d"(r.dx)
                 : [entry] "m"(xmsEntry)
                 : "ecx", "esi", "edi", "memory", "cc");
    return r;
}

[[noreturn]] void Refuse(const char* line) {
    dos_write(DOS_STDERR, line, std::strlen(line));
    dos_exit(1);
}

bool InVirtual8086Mode(void) {
    uint16_t msw;
    asm volatile("smsw %0" : "=r"(msw));
    return (msw & kMswProtectionEnable) != 0;
}

void SetUp(void) {
    // Flat real mode needs the CPU in real mode: under a memory manager it
    // runs DOS in virtual-8086 mode, where the switch is not allowed.
    if (InVirtual8086Mode())
        Refuse("picdl: the processor runs in virtual-8086 mode (a memory manager is loaded): "
               "start DOS without it to give this program its extended memory\n");

    Regs r;
    r.ax = kMuxXmsPresent;
    Int2F(r);
    if ((r.ax & 0xFF) != kXmsPresentAnswer) Refuse("picdl: no XMS driver: this program needs extended memory\n");
    r = Regs{};
    r.ax = kMuxXmsEntry;
    Int2F(r);
    xmsEntry = static_cast<uint32_t>(r.es) << 16 | r.bx;

    const uint16_t largestKb = XmsCall(kXmsQueryFree, 0).ax;
    if (largestKb < kMinimumKb) Refuse("picdl: not enough extended memory: 256 KB or more are needed\n");
    XmsResult block = XmsCall(kXmsAllocate, largestKb);
    if (block.ax != 1) Refuse("picdl: the XMS driver gives no extended memory\n");
    xmsHandle = block.dx;
    allocated = true;
    XmsResult lock = XmsCall(kXmsLock, xmsHandle);
    if (lock.ax != 1) {
        ReleaseMemory();
        Refuse("picdl: the XMS driver cannot lock the extended memory\n");
    }
    locked = true;
    if (XmsCall(kXmsLocalEnableA20, 0).ax != 1) {
        ReleaseMemory();
        Refuse("picdl: the address line A20 cannot be switched on\n");
    }
    a20Enabled = true;

    // The GDT's base is a linear address.
    const uint32_t segmentBase = static_cast<uint32_t>(ProgramSegment()) << 4;
    const uint32_t gdt = segmentBase + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dosrt_gdt));
    std::memcpy(dosrt_gdtr + 2, &gdt, sizeof gdt);
    if (!InstallFaultHandler(kFaultVector)) {
        ReleaseMemory();
        Refuse("picdl: the fault handler of flat real mode cannot be installed\n");
    }
    dosrt_enter_flat();

    const uint32_t linear = static_cast<uint32_t>(lock.dx) << 16 | lock.bx;
    HeapInit(reinterpret_cast<void*>(static_cast<uintptr_t>(linear - segmentBase)),
             static_cast<size_t>(largestKb) * 1024);
    ready = true;
}

}  // namespace

void ReleaseMemory(void) {
    if (a20Enabled) XmsCall(kXmsLocalDisableA20, 0);
    if (locked) XmsCall(kXmsUnlock, xmsHandle);
    if (allocated) XmsCall(kXmsFree, xmsHandle);
    a20Enabled = locked = allocated = false;
}

}  // namespace dosrt

using namespace dosrt;

void* malloc(size_t size) {
    if (!ready) SetUp();
    return HeapAlloc(size);
}

void* realloc(void* block, size_t size) {
    if (!ready) SetUp();
    return HeapResize(block, size);
}

void free(void* block) { HeapFree(block); }
