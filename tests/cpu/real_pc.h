// A real-mode PC on the Unicorn CPU emulator, with just enough of DOS, the
// BIOS, the XMS driver, the 8259, the 8254 and a COM3 UART to run the DOS
// runtime's own machine code: a built .COM image, loaded at a fixed segment,
// its entry points found through the ELF the link keeps beside it.
#ifndef PICDL_TESTS_CPU_REAL_PC_H
#define PICDL_TESTS_CPU_REAL_PC_H

#include <unicorn/unicorn.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "seam/pc_hardware.h"

namespace cpu {

// A .COM image and the symbols of the ELF it was made from (build/dos/obj/
// NAME.elf beside build/dos/NAME.COM). Symbols are offsets in the segment.
struct Image {
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t> symbols;
    uint32_t Symbol(const std::string& name) const;
};
Image LoadImage(const std::string& comPath, const std::string& elfPath);

// The general registers, the flags and SS:ESP, as a block to compare.
struct Registers {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eflags;
    uint16_t ds, es, ss;
    bool operator==(const Registers&) const = default;
};
std::string Show(const Registers& r);

class RealPc {
   public:
    static constexpr uint16_t kSegment = 0x1000;       // the PSP's segment
    static constexpr uint16_t kStubSegment = 0xF000;   // the BIOS's and the drivers' code
    static constexpr uint16_t kComBase = kCom3Base;    // COM3, on IRQ 4
    static constexpr uint8_t kComVector = IrqVector(kCom3Irq);
    static constexpr uint32_t kXmsBase = 0x110000;     // the block's linear address
    static constexpr uint16_t kXmsKb = 1024;

    // The image at kSegment:0x100 over a segment filled with 0xCC, the PSP
    // with this command tail, an environment holding the program's path.
    RealPc(const Image& image, const std::string& tail);
    ~RealPc();
    RealPc(const RealPc&) = delete;
    RealPc& operator=(const RealPc&) = delete;

    const Image& image;
    uc_engine* uc = nullptr;

    // Runs from kSegment:ip until the CPU reaches kSegment:stop, or with
    // stop 0 until the program ends through DOS. Returns false if it ended
    // elsewhere, the CPU faulted or the host's time limit ran out; error
    // then says why.
    bool Run(uint32_t ip, uint32_t stop = 0);
    // Goes on from wherever the CPU is.
    bool Continue(uint32_t stop = 0);
    // Goes on until the CPU reaches a linear address outside the program.
    bool ContinueTo(uint32_t linear);
    // Runs n instructions from wherever the CPU is; false if the program
    // ended or the CPU faulted.
    bool Step(uint64_t n = 1);
    // The most instructions a run may take, 0 for no limit but the host's
    // time: a test that may loop for ever sets it to fail at once.
    uint64_t instructionLimit = 0;
    std::string error;

    // The CPU takes an interrupt now: FLAGS, CS, IP pushed, IF and TF
    // cleared, CS:IP from the vector table.
    void Interrupt(uint8_t vector);

    // Memory and registers.
    uint32_t Linear(uint16_t segment, uint32_t offset) const { return (uint32_t{segment} << 4) + offset; }
    uint8_t Byte(uint32_t linear);
    uint32_t Dword(uint32_t linear);
    std::vector<uint8_t> Bytes(uint32_t linear, size_t count);
    void Write(uint32_t linear, const void* bytes, size_t count);
    void WriteDword(uint32_t linear, uint32_t value) { Write(linear, &value, 4); }
    uint32_t Reg(int reg);
    void SetReg(int reg, uint32_t value);
    Registers Regs();
    void SetRegs(const Registers& r);
    std::vector<uint32_t> VectorTable() { return Vectors(0, 256); }
    std::vector<uint32_t> Vectors(int first, int count);

    // Counting executed instructions (off by default: it slows the run).
    void CountInstructions(bool on);
    uint64_t instructions = 0;
    uint64_t portAccesses = 0;  // IN and OUT, counted always

    // What the program did.
    bool ended = false;
    int exitStatus = -1;
    std::string out, err;  // handles 1 and 2
    std::vector<std::string> calls;  // "21/30", "2F/4300", "XMS/09", ...

    // The fake machine's state.
    uint8_t picMask = 0xB8;        // the BIOS's: timer, keyboard, IRQ 2, 6 open
    bool picReadIsr = false;       // OCW3's read-register selection (the BIOS leaves IRR)
    uint8_t picInService = 0;
    int picEois = 0;
    int xmsAllocated = 0, xmsLocked = 0, a20Local = 0;
    uint16_t xmsFreeKb = kXmsKb;
    bool hasXms = true;            // INT 2Fh 4300h answers that a driver is loaded
    bool failMoves = false;        // the driver's move (0Bh) reports a parity error
    int xmsMoves = 0;
    // DOS's conventional memory beyond the program (functions 48h, 49h):
    // one block at a time, from kDosBlockSegment.
    static constexpr uint16_t kDosBlockSegment = 0x2000;
    uint16_t dosFreeParagraphs = 0x6000;
    int dosBlocks = 0;
    uint64_t micros = 0;           // the machine's clock: I/O, DOS calls and idle move it

    // The UART at kComBase: bytes waiting to be received, what was sent.
    std::deque<uint8_t> rx;
    std::vector<uint8_t> tx;
    uint8_t ier = 0, lcr = 0, mcr = 0, dll = 0, dlm = 0, fcr = 0, scratch = 0;
    bool fifoEnabled = false;   // only if the model is told it has one
    bool hasFifo = false;
    bool thrEmptyPending = false;
    // A receive cause IIR shows (kIirRdi, kIirCti, kIirRlsi) whatever the
    // FIFO holds, until a read of the receive buffer clears a data cause or
    // one of the line status a line-status cause: a UART that reports data it
    // does not have. Forever: never cleared, and the line status showing data
    // ready all the while.
    uint8_t spuriousCause = 0;
    bool spuriousForever = false;

    // Called at each INT 21h with the function in AH, before it is served;
    // true skips serving it.
    std::function<bool(RealPc&, uint8_t)> onDosCall;

    // Called before each write of a vector (by INT 21h function 25h or by
    // the program's own store into the table) with the vector and the far
    // pointer written.
    std::function<void(RealPc&, uint8_t, uint32_t)> onVectorWrite;

    // Once the DOS call being served is done, the CPU takes this interrupt
    // before the program goes on: DOS calling INT 23h for a Ctrl-C.
    void RaiseAfterThisCall(uint8_t vector) { pendingRaise = vector; }

   private:
    friend struct Hooks;
    void Dos();
    void Multiplex();
    void Bios16();
    void Xms();
    uint8_t In(uint16_t port);
    void Out(uint16_t port, uint8_t value);
    void Advance(uint64_t us);
    void SetCarry(bool on);
    void SetZero(bool on);
    bool Execute(uint64_t start, uint64_t until);
    std::vector<uc_hook> hooks;
    uc_hook countHook = 0;
    uint64_t pitLatched = 0;
    bool pitHigh = false, pitStatusNext = false;
    int pendingRaise = -1;
    bool stopped = false;
};

}  // namespace cpu

#endif
