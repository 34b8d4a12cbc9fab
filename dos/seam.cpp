// The DOS-style interface on the real machine: port I/O, vectors, the BIOS
// data area, the keyboard, the delay, Ctrl-C, the console and the program's
// end. The same names as the stand-in PC's (pc/seam.cpp).
#include "seam/dos.h"

#include <cerrno>

#include "dos/runtime.h"
#include "seam/pc_hardware.h"

// The interrupt entries of entry.S and what they call.
extern "C" {
void dosrt_isr_entry0(void);
void dosrt_isr_entry1(void);
void dosrt_isr_entry2(void);
void dosrt_isr_entry3(void);
void dosrt_chain_entry0(void);
void dosrt_chain_entry1(void);
void dosrt_chain_entry2(void);
void dosrt_chain_entry3(void);
void dosrt_break_entry(void);
void dosrt_critical_entry(void);
DosIsr dosrt_isr_handlers[4];
uint32_t dosrt_chain_targets[4];  // far pointers, offset in the low word
extern volatile uint8_t dosrt_break_pending;
}

namespace dosrt {

namespace {

constexpr uint8_t kBiosBreakVector = 0x1B;  // Ctrl-Break, from the keyboard interrupt
constexpr uint8_t kBreakVector = 0x23;
constexpr uint8_t kCriticalErrorVector = 0x24;

// The BIOS keyboard (INT 16h, AH): the key waiting, without taking it, and
// taking it.
constexpr uint8_t kBiosKeyPeek = 0x01;
constexpr uint8_t kBiosKeyRead = 0x00;
constexpr uint8_t kKeyCtrlC = 0x03;

// The 8254 timer (seam/pc_hardware.h): the BIOS sets channel 0 to mode 3
// (square wave), where the count falls by two each clock; in mode 2 (rate
// generator) it falls by one.

// The program's interrupt slots: each a vector set through dos_setvect, with
// an entry of its own in entry.S.
constexpr int kSlots = 4;
void (*const kIsrEntries[kSlots])(void) = {dosrt_isr_entry0, dosrt_isr_entry1, dosrt_isr_entry2, dosrt_isr_entry3};
void (*const kChainEntries[kSlots])(void) = {dosrt_chain_entry0, dosrt_chain_entry1, dosrt_chain_entry2,
                                             dosrt_chain_entry3};

// A vector the program or the runtime has set: the value it had before, put
// back at the end. For a hardware interrupt's vector, also whether its line
// was masked: the line is masked again as it was, before the vector goes back.
struct Hooked {
    bool used;
    uint8_t vector;
    uint32_t original;
    uint8_t irqBit;  // the line's bit in the mask; 0 for a vector of no line
    bool wasMasked;
};
Hooked slots[kSlots];
int chainsUsed;

// The runtime's own vectors (Ctrl-Break, Ctrl-C, critical error), kept
// apart from the program's slots.
constexpr int kRuntimeHooks = 3;
Hooked runtimeHooks[kRuntimeHooks];

DosSignalHandler breakHandler;

uint32_t FarPointer(uint16_t segment, uint16_t offset) { return static_cast<uint32_t>(segment) << 16 | offset; }

uint16_t Offset(void (*entry)(void)) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry)); }

uint32_t ReadVector(uint8_t vector) {
    Regs r;
    r.ax = Ah(kDosGetVector, vector);
    Int21(r);
    return FarPointer(r.es, r.bx);
}

void WriteVector(uint8_t vector, uint32_t target) {
    // DS:DX is the new vector: DS is the program's segment, so a handler in
    // another segment is set through the interrupt table directly.
    if (static_cast<uint16_t>(target >> 16) == ProgramSegment()) {
        Regs r;
        r.ax = Ah(kDosSetVector, vector);
        r.dx = static_cast<uint16_t>(target);
        Int21(r);
        return;
    }
    asm volatile(
        "pushfl\n\t"
        "cli\n\t"
        "pushw %%ds\n\t"
        "xorw %%ax, %%ax\n\t"
        "movw %%ax, %%ds\n\t"
        "movl %[target], (%[slot])\n\t"
        "popw %%ds\n\t"
        "popfl"
        :
        : [target] "r"(target), [slot] "r"(static_cast<uint32_t>(vector) * 4)
        : "eax", "memory");
}

Hooked* FindSlot(uint8_t vector) {
    for (Hooked& h : slots)
        if (h.used && h.vector == vector) return &h;
    return nullptr;
}

// Takes a free entry of table for vector, noting what it holds now; nullptr
// when the table is full.
template <int N>
Hooked* Take(Hooked (&table)[N], uint8_t vector) {
    for (Hooked& h : table) {
        if (h.used) continue;
        h = {true, vector, ReadVector(vector), 0, false};
        if (vector >= kPicVectorBase && vector < kPicVectorBase + kPicLines) {
            h.irqBit = static_cast<uint8_t>(1u << (vector - kPicVectorBase));
            h.wasMasked = (dos_inportb(kPicMask) & h.irqBit) != 0;
        }
        return &h;
    }
    return nullptr;
}

// A hardware interrupt's line is masked before its vector goes back, so that
// no interrupt reaches a handler being taken away, and opened again after
// if it was open before.
void Restore(Hooked& h) {
    if (!h.used) return;
    if (h.irqBit != 0) {
        dos_disable();
        dos_outportb(kPicMask, dos_inportb(kPicMask) | h.irqBit);
        dos_enable();
    }
    WriteVector(h.vector, h.original);
    if (h.irqBit != 0 && !h.wasMasked) {
        dos_disable();
        dos_outportb(kPicMask, dos_inportb(kPicMask) & static_cast<uint8_t>(~h.irqBit));
        dos_enable();
    }
    h.used = false;
}

// Reads PIT channel 0's count.
uint16_t ReadPit(void) {
    uint16_t count;
    asm volatile(
        "pushfl\n\t"
        "cli\n\t"
        "movb %[latch], %%al\n\t"
        "outb %%al, %[command]\n\t"
        "inb %[channel], %%al\n\t"
        "movb %%al, %%ah\n\t"
        "inb %[channel], %%al\n\t"
        "xchgb %%al, %%ah\n\t"
        "popfl"
        : "=&a"(count)
        : [latch] "i"(kPitLatchChannel0), [command] "i"(kPitCommand), [channel] "i"(kPitChannel0));
    return count;
}

// Counts the channel falls by each clock, from its mode in the 8254's
// read-back status (bits 1 to 3; modes 6 and 7 are 2 and 3 again).
uint16_t PitCountsPerClock(void) {
    uint8_t status;
    asm volatile(
        "pushfl\n\t"
        "cli\n\t"
        "movb %[readBack], %%al\n\t"
        "outb %%al, %[command]\n\t"
        "inb %[channel], %%al\n\t"
        "popfl"
        : "=&a"(status)
        : [readBack] "i"(kPitReadBackStatus0), [command] "i"(kPitCommand), [channel] "i"(kPitChannel0));
    return ((status >> 1) & 3) == kPitModeRateGenerator ? 1 : 2;
}

// The character of the key waiting in the BIOS keyboard buffer, -1 when none.
int PeekKey(void) {
    uint16_t key;
    bool none;
    asm volatile("int $0x16" : "=a"(key), "=@ccz"(none) : "a"(static_cast<uint16_t>(kBiosKeyPeek << 8)) : "cc");
    return none ? -1 : key & 0xFF;
}

void ReadKey(void) {
    uint16_t key = static_cast<uint16_t>(kBiosKeyRead << 8);
    asm volatile("int $0x16" : "+a"(key) : : "cc");
}

void RestoreVectors(void) {
    for (Hooked& h : slots) Restore(h);
    for (Hooked& h : runtimeHooks) Restore(h);
}

// The registers go in and out through memory at a fixed address: the call
// uses every general register, leaving none to address a local with. DOS
// calls are made from the main thread only.
Regs callRegs;
bool callCarry;

template <uint8_t Vector>
bool Interrupt(Regs& r) {
    callRegs = r;
    if (callRegs.es == 0) callRegs.es = ProgramSegment();
    asm volatile(
        "movw %[es], %%es\n\t"
        "movw %[ax], %%ax\n\t"
        "movw %[bx], %%bx\n\t"
        "movw %[cx], %%cx\n\t"
        "movw %[dx], %%dx\n\t"
        "movw %[si], %%si\n\t"
        "movw %[di], %%di\n\t"
        "int %[vector]\n\t"
        "movw %%es, %[es]\n\t"
        "movw %%ax, %[ax]\n\t"
        "movw %%bx, %[bx]\n\t"
        "movw %%cx, %[cx]\n\t"
        "movw %%dx, %[dx]\n\t"
        "movw %%si, %[si]\n\t"
        "movw %%di, %[di]\n\t"
        "setc %[carry]\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        : [ax] "+m"(callRegs.ax), [bx] "+m"(callRegs.bx), [cx] "+m"(callRegs.cx), [dx] "+m"(callRegs.dx),
          [si] "+m"(callRegs.si), [di] "+m"(callRegs.di), [es] "+m"(callRegs.es), [carry] "=m"(callCarry)
        : [vector] "i"(Vector)
        : "eax", "ebx", "ecx", "edx", "esi", "edi", "memory");
    r = callRegs;
    return callCarry;
}

}  // namespace

bool Int21(Regs& r) { return Interrupt<0x21>(r); }
bool Int2F(Regs& r) { return Interrupt<0x2F>(r); }

uint16_t ProgramSegment(void) {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %[segment], %%fs\n\tmovb %%fs:(%k[offset]), %[value]"
                 : [value] "=q"(value)
                 : [segment] "r"(segment), [offset] "r"(static_cast<uint32_t>(offset)));
    return value;
}

void CheckBreak(void) {
    if (dosrt_break_pending == 0) return;
    dosrt_break_pending = 0;
    // The default action is restored before the handler runs, so a second
    // Ctrl-C during the handler ends the program the default way.
    DosSignalHandler handler = breakHandler;
    breakHandler = nullptr;
    if (handler != nullptr) {
        handler(DOS_SIGINT);
        return;
    }
    Terminate(DOS_BREAK_STATUS);
}

void Terminate(uint8_t status) {
    RestoreComPort();
    RestoreVectors();
    ReleaseMemory();
    Regs r;
    r.ax = Ah(kDosExit, status);
    Int21(r);
    for (;;) asm volatile("hlt");
}

bool HookVector(uint8_t vector, void (*entry)(void), uint32_t* previous) {
    Hooked* h = Take(runtimeHooks, vector);
    if (h == nullptr) return false;
    *previous = h->original;
    WriteVector(vector, FarPointer(ProgramSegment(), Offset(entry)));
    return true;
}

// Called from the startup: Ctrl-C, Ctrl-Break and critical errors go to the
// runtime. Each is put back at the end (DOS puts INT 23h and 24h back from
// the PSP too, but the BIOS's INT 1Bh is the program's to restore).
void InstallRuntimeVectors(void) {
    uint32_t previous;
    HookVector(kBreakVector, dosrt_break_entry, &previous);
    HookVector(kCriticalErrorVector, dosrt_critical_entry, &previous);
    HookVector(kBiosBreakVector, dosrt_break_entry, &previous);
}


int32_t WriteHandle(uint16_t handle, const void* bytes, size_t count, uint16_t* error) {
    constexpr size_t kMostAtOnce = 32768;
    const char* from = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        const size_t chunk = count - done < kMostAtOnce ? count - done : kMostAtOnce;
        Regs r;
        r.ax = Ah(kDosWrite);
        r.bx = handle;
        r.cx = static_cast<uint16_t>(chunk);
        r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(from + done));
        bool failed = Int21(r);
        if (failed) {
            *error = r.ax;
            return -1;
        }
        done += r.ax;
        if (r.ax < chunk) break;  // the disk is full
    }
    return static_cast<int32_t>(done);
}

}  // namespace dosrt

using namespace dosrt;

// dos_inportb, dos_outportb, dos_disable and dos_enable are inline, in
// dos/port_io.h.

// A vector that holds one of the program's handlers reads back as that
// handler; any other as a C function that calls it the way the CPU would.
DosIsr dos_getvect(uint8_t vector) {
    const uint32_t current = ReadVector(vector);
    for (int i = 0; i < kSlots; ++i)
        if (current == FarPointer(ProgramSegment(), Offset(kIsrEntries[i]))) return dosrt_isr_handlers[i];
    for (int i = 0; i < chainsUsed; ++i)
        if (dosrt_chain_targets[i] == current) return kChainEntries[i];
    if (chainsUsed == kSlots) return nullptr;
    dosrt_chain_targets[chainsUsed] = current;
    return kChainEntries[chainsUsed++];
}

void dos_setvect(uint8_t vector, DosIsr handler) {
    for (int i = 0; i < chainsUsed; ++i) {
        if (handler == kChainEntries[i]) {
            WriteVector(vector, dosrt_chain_targets[i]);
            return;
        }
    }
    Hooked* slot = FindSlot(vector);
    if (slot == nullptr) slot = Take(slots, vector);
    if (slot == nullptr) return;  // no slot free: the vector stays as it is
    const int index = static_cast<int>(slot - slots);
    dos_disable();
    dosrt_isr_handlers[index] = handler;
    WriteVector(vector, FarPointer(ProgramSegment(), Offset(kIsrEntries[index])));
    dos_enable();
}


uint16_t dos_peek(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(PeekByte(segment, offset) | PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// The tick count is read with interrupts off: the timer interrupt changes
// all four bytes at once.
uint32_t dos_peekl(uint16_t segment, uint16_t offset) {
    uint32_t value;
    asm volatile(
        "pushfl\n\t"
        "cli\n\t"
        "movw %[segment], %%fs\n\t"
        "movl %%fs:(%k[offset]), %[value]\n\t"
        "popfl"
        : [value] "=r"(value)
        : [segment] "r"(segment), [offset] "r"(static_cast<uint32_t>(offset)));
    return value;
}

// DOS takes a Ctrl-C it finds here and reports it through INT 23h. Some DOS
// implementations leave it in the keyboard buffer instead: a Ctrl-C found
// there is taken and counts the same, as it would never reach the program
// as a key on DOS.
int dos_kbhit(void) {
    Regs r;
    r.ax = Ah(kDosKeyStatus);
    Int21(r);
    bool waiting = (r.ax & 0xFF) != 0;
    if (waiting && PeekKey() == kKeyCtrlC) {
        ReadKey();
        dosrt_break_pending = 1;
        waiting = false;
    }
    CheckBreak();
    return waiting ? 0xFF : 0;
}

int dos_getch(void) {
    CheckBreak();
    Regs r;
    r.ax = Ah(kDosKeyRead);
    Int21(r);
    CheckBreak();
    return r.ax & 0xFF;
}

// Waits ms milliseconds by the timer chip's count, which runs at the same
// rate on every PC whatever the CPU's speed. The BIOS tick bounds the wait
// from above, should the count be read too seldom to follow it.
void dos_delay(uint16_t ms) {
    if (ms == 0) return;
    const uint32_t clocks = static_cast<uint32_t>(ms) * (kPitHz / 1000) + static_cast<uint32_t>(ms) * (kPitHz % 1000) / 1000;
    const uint32_t tickLimit = static_cast<uint32_t>(ms) / 54 + 2;
    const uint32_t startTick = dos_peekl(kBiosSegment, kBiosTicks);
    const uint16_t perClock = PitCountsPerClock();
    uint32_t elapsed = 0;
    uint16_t last = ReadPit();
    uint32_t lastCheck = 0;
    while (elapsed < clocks) {
        const uint16_t now = ReadPit();
        elapsed += static_cast<uint16_t>(last - now) / perClock;
        last = now;
        if (dos_peekl(kBiosSegment, kBiosTicks) - startTick > tickLimit) break;
        // Ctrl-C is noticed in a wait, once a millisecond or so.
        if (elapsed - lastCheck > kPitHz / 1000) {
            lastCheck = elapsed;
            dos_kbhit();
        }
    }
}

void dos_idle(void) {
    Regs r;
    r.ax = kMuxReleaseTimeSlice;
    Int2F(r);
    dos_kbhit();
}

DosSignalHandler dos_signal(int sig, DosSignalHandler handler) {
    if (sig != DOS_SIGINT) return nullptr;
    DosSignalHandler previous = breakHandler;
    breakHandler = handler;
    return previous;
}

void dos_exit(int status) { Terminate(static_cast<uint8_t>(status)); }

void dos_abort(void) {
    dos_write(DOS_STDERR, DOS_ABORT_TEXT, sizeof DOS_ABORT_TEXT - 1);
    Terminate(DOS_ABORT_STATUS);
}

// The console is in text mode: each LF goes out as CR LF.
void dos_write(int handle, const void* bytes, size_t count) {
    const char* from = static_cast<const char*>(bytes);
    char line[256];
    size_t used = 0;
    uint16_t error;
    for (size_t i = 0; i < count; ++i) {
        if (used + 2 > sizeof line) {
            WriteHandle(static_cast<uint16_t>(handle), line, used, &error);
            used = 0;
        }
        if (from[i] == '\n') line[used++] = '\r';
        line[used++] = from[i];
    }
    if (used != 0) WriteHandle(static_cast<uint16_t>(handle), line, used, &error);
}
