// The program's memory. The heap (malloc) is what the 64 KB segment leaves
// between the BSS and the stack: the receive ring and the port buffers
// live there, reached by ordinary pointers. The picture's block lives
// outside the segment and is reached by copies only, so that it works in
// real mode and under a memory manager (virtual-8086 mode) alike: in
// extended memory through the XMS driver's move function where a driver
// is loaded, else in DOS's conventional memory (or there too when the
// driver has too little left).
#include <cstdlib>
#include <cstring>

#include "dos/heap.h"
#include "dos/runtime.h"
#include "seam/dos.h"

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
}

namespace dosrt {

namespace {

// DOS memory functions (INT 21h, AH).
constexpr uint8_t kDosAllocate = 0x48;
constexpr uint8_t kDosFree = 0x49;
constexpr uint8_t kDosResize = 0x4A;
constexpr uint16_t kSegmentParagraphs = 0x1000;  // the program's 64 KB

// XMS driver functions (AH), called through the driver's entry point.
constexpr uint8_t kXmsQueryFree = 0x08;
constexpr uint8_t kXmsAllocate = 0x09;
constexpr uint8_t kXmsFree = 0x0A;
constexpr uint8_t kXmsMove = 0x0B;
constexpr uint8_t kXmsPresentAnswer = 0x80;

// A move copies an even number of bytes. At most this many go in one, so
// that a driver that moves with interrupts off keeps them off briefly: at
// 115200 bit/s a byte comes every 87 microseconds.
constexpr uint32_t kMostPerMove = 2048;

enum class Place { None, Extended, Conventional };

Place place = Place::None;
uint32_t blockSize;
uint16_t xmsHandle;
uint16_t blockSegment;  // conventional memory: the block's first paragraph
bool segmentShrunk;

bool xmsLooked;
uint32_t xmsEntry;  // far pointer; 0: no driver

bool heapReady;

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

// The move's parameter block: a handle of 0 takes the offset as a
// segment:offset in conventional memory.
struct __attribute__((packed)) XmsMoveBlock {
    uint32_t length;
    uint16_t sourceHandle;
    uint32_t sourceOffset;
    uint16_t destinationHandle;
    uint32_t destinationOffset;
};
XmsMoveBlock moveBlock;

bool XmsMove(uint32_t length, uint16_t fromHandle, uint32_t from, uint16_t toHandle, uint32_t to) {
    moveBlock = {length, fromHandle, from, toHandle, to};
    uint16_t ax = static_cast<uint16_t>(kXmsMove << 8);
    asm volatile("lcallw *%[entry]"
                 : "+a"(ax)
                 : [entry] "m"(xmsEntry), "S"(&moveBlock)
                 : "ebx", "ecx", "edx", "edi", "memory", "cc");
    return ax == 1;
}

bool HaveXms(void) {
    if (!xmsLooked) {
        xmsLooked = true;
        Regs r;
        r.ax = kMuxXmsPresent;
        Int2F(r);
        if ((r.ax & 0xFF) == kXmsPresentAnswer) {
            r = Regs{};
            r.ax = kMuxXmsEntry;
            Int2F(r);
            xmsEntry = static_cast<uint32_t>(r.es) << 16 | r.bx;
        }
    }
    return xmsEntry != 0;
}

// DOS gives a .COM program all the memory there is; it keeps its segment
// and hands the rest back, so that a block can be had from DOS.
void ShrinkToSegment(void) {
    if (segmentShrunk) return;
    Regs r;
    r.ax = Ah(kDosResize);
    r.bx = kSegmentParagraphs;
    segmentShrunk = !Int21(r);
}

uint32_t Far(const void* p) {
    return static_cast<uint32_t>(ProgramSegment()) << 16 | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// count bytes between the program's segment and the conventional block at
// offset (at most 64 KB less a paragraph at a time).
void FarCopy(uint32_t offset, void* near, uint16_t count, bool intoBlock) {
    const uint16_t segment = static_cast<uint16_t>(blockSegment + (offset >> 4));
    const uint16_t within = static_cast<uint16_t>(offset & 0xF);
    const uint16_t nearOffset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(near));
    uint16_t si = intoBlock ? nearOffset : within, di = intoBlock ? within : nearOffset, cx = count;
    if (intoBlock) {
        asm volatile("pushw %%es\n\tmovw %[segment], %%es\n\trep movsb\n\tpopw %%es"
                     : "+S"(si), "+D"(di), "+c"(cx)
                     : [segment] "r"(segment)
                     : "memory");
    } else {
        asm volatile("pushw %%ds\n\tmovw %[segment], %%ds\n\trep movsb\n\tpopw %%ds"
                     : "+S"(si), "+D"(di), "+c"(cx)
                     : [segment] "r"(segment)
                     : "memory");
    }
}

// One copy of at most kMostPerMove bytes.
bool CopyPiece(uint32_t offset, void* near, uint32_t count, bool intoBlock) {
    if (place == Place::Conventional) {
        FarCopy(offset, near, static_cast<uint16_t>(count), intoBlock);
        return true;
    }
    // An odd count moves its even part, then the last byte within a word
    // read back and written whole: the block has room for it (below).
    const uint32_t even = count & ~uint32_t{1};
    uint8_t* bytes = static_cast<uint8_t*>(near);
    if (even != 0) {
        const bool moved = intoBlock ? XmsMove(even, 0, Far(bytes), xmsHandle, offset)
                                     : XmsMove(even, xmsHandle, offset, 0, Far(bytes));
        if (!moved) return false;
    }
    if (even == count) return true;
    uint8_t word[2];
    const uint32_t last = offset + even;
    if (!XmsMove(2, xmsHandle, last, 0, Far(word))) return false;
    if (!intoBlock) {
        bytes[even] = word[0];
        return true;
    }
    word[0] = bytes[even];
    return XmsMove(2, 0, Far(word), xmsHandle, last);
}

int Copy(uint32_t offset, void* near, size_t count, bool intoBlock) {
    if (place == Place::None || offset > blockSize || count > blockSize - offset) return -1;
    uint8_t* bytes = static_cast<uint8_t*>(near);
    for (size_t done = 0; done < count;) {
        const uint32_t piece = static_cast<uint32_t>(count - done < kMostPerMove ? count - done : kMostPerMove);
        if (!CopyPiece(offset + static_cast<uint32_t>(done), bytes + done, piece, intoBlock)) return -1;
        done += piece;
    }
    return 0;
}

// Extended memory for size bytes, whole kilobytes with a byte to spare for
// the word an odd copy ends in; else the most the driver has, in *largest.
bool TakeExtended(uint32_t size, uint32_t* largest) {
    if (!HaveXms()) return false;
    const uint32_t kb = (size + 1 + 1023) / 1024;
    const uint32_t freeKb = XmsCall(kXmsQueryFree, 0).ax;
    *largest = freeKb * 1024;
    if (kb > freeKb) return false;
    const XmsResult block = XmsCall(kXmsAllocate, static_cast<uint16_t>(kb));
    if (block.ax != 1) return false;
    xmsHandle = block.dx;
    place = Place::Extended;
    return true;
}

bool TakeConventional(uint32_t size, uint32_t* largest) {
    ShrinkToSegment();
    const uint32_t paragraphs = (size + 15) / 16;
    Regs r;
    r.ax = Ah(kDosAllocate);
    r.bx = paragraphs > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(paragraphs);
    if (paragraphs <= 0xFFFF && !Int21(r)) {
        blockSegment = r.ax;
        place = Place::Conventional;
        return true;
    }
    // The failed call gives the largest block DOS has.
    r = Regs{};
    r.ax = Ah(kDosAllocate);
    r.bx = 0xFFFF;
    if (Int21(r)) {
        const uint32_t have = static_cast<uint32_t>(r.bx) * 16;
        if (have > *largest) *largest = have;
    }
    return false;
}

}  // namespace

void ReleaseMemory(void) {
    if (place == Place::Extended) XmsCall(kXmsFree, xmsHandle);
    if (place == Place::Conventional) {
        Regs r;
        r.ax = Ah(kDosFree);
        r.es = blockSegment;
        Int21(r);
    }
    place = Place::None;
    blockSize = 0;
}

}  // namespace dosrt

using namespace dosrt;

int dos_blockalloc(uint32_t size, uint32_t* largest) {
    ReleaseMemory();
    uint32_t most = 0;
    if (!TakeExtended(size, &most) && !TakeConventional(size, &most)) {
        *largest = most;
        return -1;
    }
    blockSize = size;
    return 0;
}

int dos_blockput(uint32_t offset, const void* bytes, size_t count) {
    return Copy(offset, const_cast<void*>(bytes), count, true);
}

int dos_blockget(uint32_t offset, void* bytes, size_t count) { return Copy(offset, bytes, count, false); }

void dos_blockfree(void) { ReleaseMemory(); }

// The heap is set up at the first allocation.
void* malloc(size_t size) {
    if (!heapReady) {
        HeapInit(__heap_start, static_cast<size_t>(__heap_end - __heap_start));
        heapReady = true;
    }
    return HeapAlloc(size);
}

void* realloc(void* block, size_t size) {
    if (!heapReady) return malloc(size);  // as realloc(nullptr, size)
    return HeapResize(block, size);
}

void free(void* block) {
    if (block != nullptr) HeapFree(block);
}
