// RUNCAP.COM, for the tests only: runs a DOS program with its standard
// output and standard error in files, and writes its exit status to a third
// file, none of which DOS's command shell can do for handle 2 or the status.
//
//     RUNCAP [/K KEY:TICKS] OUTFILE ERRFILE STATUSFILE PROGRAM [ARGUMENTS...]
//
// The program is started through DOS function 4Bh with handles 1 and 2
// duplicated onto the files, and its status read with function 4Dh; the
// status file then holds "status N type T vector V uart U", V being "kept"
// when the machine is as it was before the run: every interrupt vector (but
// INT 22h, the return address DOS sets for each program it starts) and the
// extended memory the XMS driver has free, and the 8259's mask. Else V names
// what changed: the first vector that differs in hex ("0c" for the serial
// port's), "xms" or "pic". U is "kept" when every UART the BIOS lists has
// the registers it had (IER, LCR, MCR, the divisor, the FIFO on or off),
// else the first that changed, as base:register:before:after in hex
// ("3e8:lcr:03:00").
// The arguments are passed on joined by single blanks.
//
// With /K, a key (its BIOS code in hex: scan code and character, 2E03 for
// Ctrl-C) is put into the keyboard buffer TICKS timer ticks (18.2 a second)
// after the start, as if typed then.
#include <cstdio>
#include <cstring>

#include "dos/runtime.h"
#include "seam/dos.h"
#include "seam/pc_hardware.h"

namespace {

using dosrt::Ah;
using dosrt::Int21;
using dosrt::Regs;

constexpr uint8_t kDosResize = 0x4A;
constexpr uint8_t kDosDuplicate = 0x45;
constexpr uint8_t kDosForceDuplicate = 0x46;
constexpr uint8_t kDosExec = 0x4B;
constexpr uint8_t kDosReturnCode = 0x4D;
constexpr uint16_t kOwnParagraphs = 0x1000;  // the 64 KB segment
constexpr uint8_t kTimerTickVector = 0x1C;   // called by the BIOS at each tick
constexpr uint8_t kSerialVector = IrqVector(kCom3Irq);
constexpr uint8_t kBiosStoreKey = 0x05;      // INT 16h: put a key in the buffer
constexpr uint8_t kTerminateVector = 0x22;   // set by DOS for each program started
constexpr uint8_t kXmsQueryFree = 0x08;

struct ExecBlock {
    uint16_t environment;  // 0: a copy of this program's
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
} __attribute__((packed));

char tail[128];
uint8_t emptyFcb[16];
ExecBlock block;
uint32_t savedEsp;
uint16_t execError;
uint8_t execFailed;

// The typed key: counted down by the timer tick, stored when it reaches 0.
volatile uint32_t ticksToKey;
uint16_t key;
DosIsr previousTick;

void OnTick(void) {
    if (ticksToKey == 0) {
        previousTick();
        return;
    }
    ticksToKey = ticksToKey - 1;
    if (ticksToKey == 0) {
        uint16_t ax = static_cast<uint16_t>(kBiosStoreKey << 8);
        asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "cc");
    }
    previousTick();
}

// The vector table, read directly.
void ReadVectors(uint32_t* table) {
    for (int v = 0; v < 256; ++v) table[v] = dos_peekl(0, static_cast<uint16_t>(v * 4));
}
uint32_t vectorsBefore[256], vectorsAfter[256];

// The registers of the UARTs the BIOS lists, as a program may leave them.
struct UartRegisters {
    uint16_t base;
    uint8_t values[6];
};
constexpr const char* kUartRegisterNames[6] = {"ier", "lcr", "mcr", "dll", "dlm", "fifo"};
UartRegisters uartsBefore[kBiosSerialEntries], uartsAfter[kBiosSerialEntries];

void ReadUarts(UartRegisters* uarts) {
    for (uint8_t i = 0; i < kBiosSerialEntries; ++i) {
        UartRegisters& u = uarts[i];
        u.base = dos_peek(kBiosSegment, static_cast<uint16_t>(kBiosSerialTable + 2 * i));
        if (u.base == 0) continue;
        dos_disable();
        const uint8_t lcr = dos_inportb(u.base + kLcr);
        u.values[0] = dos_inportb(u.base + kIer);
        u.values[1] = lcr;
        u.values[2] = dos_inportb(u.base + kMcr);
        dos_outportb(u.base + kLcr, lcr | kLcrDlab);
        u.values[3] = dos_inportb(u.base + kDll);
        u.values[4] = dos_inportb(u.base + kDlm);
        dos_outportb(u.base + kLcr, lcr);
        u.values[5] = dos_inportb(u.base + kIir) & kIirFifoMask;
        dos_enable();
    }
}

// "kept", or the first register that changed.
void CompareUarts(char* text, size_t size) {
    std::snprintf(text, size, "kept");
    for (uint8_t i = 0; i < kBiosSerialEntries; ++i) {
        const UartRegisters& b = uartsBefore[i];
        if (b.base == 0) continue;
        for (int r = 0; r < 6; ++r) {
            if (uartsAfter[i].values[r] == b.values[r]) continue;
            std::snprintf(text, size, "%x:%s:%02x:%02x", b.base, kUartRegisterNames[r], b.values[r],
                          uartsAfter[i].values[r]);
            return;
        }
    }
}

// The extended memory free in all, in KB, from the XMS driver; 0 with none.
uint16_t XmsFreeKb(void) {
    Regs r;
    r.ax = dosrt::kMuxXmsPresent;
    dosrt::Int2F(r);
    if ((r.ax & 0xFF) != 0x80) return 0;
    r = Regs{};
    r.ax = dosrt::kMuxXmsEntry;
    dosrt::Int2F(r);
    static uint32_t entry;
    entry = static_cast<uint32_t>(r.es) << 16 | r.bx;
    uint16_t ax = static_cast<uint16_t>(kXmsQueryFree << 8), dx = 0;
    asm volatile("lcallw *%[entry]" : "+a"(ax), "+d"(dx) : [entry] "m"(entry) : "ebx", "ecx", "esi", "edi", "memory", "cc");
    return dx;
}

uint32_t ReadHex(const char* text, const char** end) {
    uint32_t value = 0;
    for (;; ++text) {
        char c = *text;
        if (c >= '0' && c <= '9') value = value * 16 + static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') value = value * 16 + static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<uint32_t>(c - 'a' + 10);
        else break;
    }
    *end = text;
    return value;
}

uint32_t ReadDecimal(const char* text) {
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
    return value;
}

uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

void Say(const char* text) { dos_write(DOS_STDERR, text, std::strlen(text)); }

// Function 4Bh may change every register, SS:SP included (DOS 2): they are
// put back from memory addressed through CS.
bool Exec(const char* program) {
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "movl %%esp, %%cs:%[saved]\n\t"
        "int $0x21\n\t"
        "movw %%cs, %%bx\n\t"
        "movw %%bx, %%ss\n\t"
        "movl %%cs:%[saved], %%esp\n\t"
        "popw %%ds\n\t"
        "popl %%ebp\n\t"
        "pushw %%ds\n\t"
        "popw %%es\n\t"
        "setc %%cs:%[failed]\n\t"
        "movw %%ax, %%cs:%[error]"
        : [saved] "+m"(savedEsp), [failed] "=m"(execFailed), [error] "=m"(execError)
        : "a"(Ah(kDosExec, 0)), "d"(Near(program)), "b"(Near(&block))
        : "ecx", "esi", "edi", "memory", "cc");
    return execFailed == 0;
}

int16_t Create(const char* name) {
    Regs r;
    r.ax = Ah(dosrt::kDosCreate);
    r.dx = Near(name);
    if (Int21(r)) return -1;
    return static_cast<int16_t>(r.ax);
}

void ForceDuplicate(uint16_t from, uint16_t onto) {
    Regs r;
    r.ax = Ah(kDosForceDuplicate);
    r.bx = from;
    r.cx = onto;
    Int21(r);
}

}  // namespace

int dos_main(int argc, char** argv) {
    uint32_t keyTicks = 0;
    if (argc > 2 && (std::strcmp(argv[1], "/K") == 0 || std::strcmp(argv[1], "/k") == 0)) {
        const char* end;
        key = static_cast<uint16_t>(ReadHex(argv[2], &end));
        keyTicks = *end == ':' ? ReadDecimal(end + 1) : 0;
        argv += 2;
        argc -= 2;
    }
    if (argc < 5) {
        Say("usage: RUNCAP [/K KEY:TICKS] OUTFILE ERRFILE STATUSFILE PROGRAM [ARGUMENTS...]\n");
        return 1;
    }
    // The tail: a length byte, the text with a leading blank, a CR.
    size_t used = 0;
    for (int i = 5; i < argc; ++i) {
        size_t length = std::strlen(argv[i]);
        if (used + length + 3 > sizeof tail - 1) break;
        tail[1 + used++] = ' ';
        std::memcpy(tail + 1 + used, argv[i], length);
        used += length;
    }
    tail[0] = static_cast<char>(used);
    tail[1 + used] = '\r';

    Regs r;
    r.ax = Ah(kDosResize);
    r.bx = kOwnParagraphs;
    if (Int21(r)) {
        Say("RUNCAP: cannot shrink its memory\n");
        return 1;
    }
    const int16_t out = Create(argv[1]);
    const int16_t err = Create(argv[2]);
    if (out < 0 || err < 0) {
        Say("RUNCAP: cannot create the output files\n");
        return 1;
    }
    r = Regs{};
    r.ax = Ah(kDosDuplicate);
    r.bx = 2;
    Int21(r);
    const uint16_t savedErr = r.ax;
    ForceDuplicate(static_cast<uint16_t>(out), 1);
    ForceDuplicate(static_cast<uint16_t>(err), 2);

    const uint16_t segment = dosrt::ProgramSegment();
    block = {0, Near(tail), segment, Near(emptyFcb), segment, Near(emptyFcb), segment};
    ReadVectors(vectorsBefore);
    ReadUarts(uartsBefore);
    const uint16_t xmsBefore = XmsFreeKb();
    const uint8_t maskBefore = dos_inportb(kPicMask);
    if (keyTicks != 0) {
        previousTick = dos_getvect(kTimerTickVector);
        ticksToKey = keyTicks;
        dos_setvect(kTimerTickVector, OnTick);
    }
    const bool started = Exec(argv[4]);
    if (keyTicks != 0) dos_setvect(kTimerTickVector, previousTick);
    ReadVectors(vectorsAfter);
    ReadUarts(uartsAfter);
    char uart[32];
    CompareUarts(uart, sizeof uart);
    char changed[8] = "kept";
    // The serial port's vector first, then the others.
    if (vectorsAfter[kSerialVector] != vectorsBefore[kSerialVector]) {
        std::snprintf(changed, sizeof changed, "%02x", kSerialVector);
    } else {
        for (int v = 0; v < 256; ++v) {
            if (v == kTerminateVector || vectorsAfter[v] == vectorsBefore[v]) continue;
            std::snprintf(changed, sizeof changed, "%02x", v);
            break;
        }
    }
    if (std::strcmp(changed, "kept") == 0 && XmsFreeKb() != xmsBefore) std::snprintf(changed, sizeof changed, "xms");
    if (std::strcmp(changed, "kept") == 0 && dos_inportb(kPicMask) != maskBefore)
        std::snprintf(changed, sizeof changed, "pic");

    ForceDuplicate(savedErr, 2);
    if (!started) {
        char line[64];
        std::snprintf(line, sizeof line, "RUNCAP: cannot start %s: DOS error %u\n", argv[4], execError);
        Say(line);
        return 1;
    }
    r = Regs{};
    r.ax = Ah(kDosReturnCode);
    Int21(r);
    char text[96];
    const int length = std::snprintf(text, sizeof text, "status %u type %u vector %s uart %s\r\n", r.ax & 0xFF,
                                     r.ax >> 8, changed, uart);
    std::FILE* status = std::fopen(argv[3], "wb");
    if (status == nullptr || std::fwrite(text, 1, static_cast<size_t>(length), status) != static_cast<size_t>(length)) {
        Say("RUNCAP: cannot write the status file\n");
        return 1;
    }
    std::fclose(status);
    return 0;
}
