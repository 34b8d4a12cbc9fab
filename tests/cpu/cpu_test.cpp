// The DOS runtime's machine code on the CPU model: what DOSBox does not
// check (every register an entry must keep, the upper half of ESP, the
// picture's block in extended and conventional memory) and what an ending
// must leave as it found it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpu/isr_path.h"
#include "tests/cpu/real_pc.h"

namespace cpu {
namespace {


const Image& Program() {
    static const Image image = ProgramImage("PICDL115");
    return image;
}
const Image& Probe() {
    static const Image image = ProbeImage();
    return image;
}

Registers Pattern(uint16_t ss, uint32_t esp, uint32_t eflags) {
    return {0x11112222, 0x33334444, 0x55556666, 0x77778888, 0x9999AAAA, 0xBBBBCCCC, 0xDDDDEEEE,
            esp,        eflags,     0x3000,     0x4000,     ss};
}

// ---- The startup

TEST(Startup, SetsAllOfEspZeroesTheBssAndSplitsTheTail) {
    RealPc pc(Program(), " -f 1  \"a b\"\tlast");
    ASSERT_TRUE(pc.Run(0x100, Program().Symbol("dosrt_start"))) << pc.error;
    // The upper half of ESP was 0xDEAD at entry.
    EXPECT_EQ(pc.Reg(UC_X86_REG_ESP), Program().Symbol("__stack_top") - 4);
    const uint32_t bss = Program().Symbol("__bss_start"), end = Program().Symbol("__bss_end");
    ASSERT_LT(bss, end);
    const std::vector<uint8_t> bytes = pc.Bytes(pc.Linear(RealPc::kSegment, bss), end - bss);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size())) << "the BSS is not all zero";

    ASSERT_TRUE(pc.Continue(Program().Symbol("_Z8dos_mainiPPc"))) << pc.error;
    const uint32_t esp = pc.Reg(UC_X86_REG_ESP);
    const uint32_t argc = pc.Dword(pc.Linear(RealPc::kSegment, esp + 4));
    const uint32_t argv = pc.Dword(pc.Linear(RealPc::kSegment, esp + 8));
    std::vector<std::string> args;
    for (uint32_t i = 0; i <= argc; ++i) {
        const uint32_t at = pc.Dword(pc.Linear(RealPc::kSegment, argv + 4 * i));
        if (at == 0) {
            args.push_back("(null)");
            continue;
        }
        std::string text;
        for (uint32_t c = at; pc.Byte(pc.Linear(RealPc::kSegment, c)) != 0; ++c)
            text += static_cast<char>(pc.Byte(pc.Linear(RealPc::kSegment, c)));
        args.push_back(text);
    }
    EXPECT_EQ(args, (std::vector<std::string>{"C:\\PICDL\\PROGRAM.COM", "-f", "1", "a b", "last", "(null)"}));
}

// ---- The interrupt entries

TEST(InterruptEntry, ComesBackWithEveryRegisterAndTheInterruptedStack) {
    RealPc pc(Probe(), "isr");
    const std::vector<uint32_t> table = pc.VectorTable();
    const uint32_t ready = Probe().Symbol("probe_ready");
    ASSERT_TRUE(pc.Run(0x100, ready)) << pc.error;
    // Four slots for the program: the fifth vector asked for stays as it was.
    for (int v = 0x60; v < 0x64; ++v) EXPECT_EQ(pc.VectorTable()[v] >> 16, RealPc::kSegment) << v;
    EXPECT_EQ(pc.VectorTable()[0x64], table[0x64]);

    // Interrupted on a stack of another segment, with the upper half of ESP
    // in use, as DOS or the BIOS may leave it.
    const Registers before = Pattern(0x2000, 0xBEEF0F00, 0x0202 | 0x0010 | 0x0001);
    pc.SetRegs(before);
    pc.Interrupt(0x60);
    ASSERT_TRUE(pc.Continue(ready)) << pc.error;
    EXPECT_EQ(pc.Dword(pc.Linear(RealPc::kSegment, Probe().Symbol("probe_calls"))), 1u);
    EXPECT_EQ(Show(pc.Regs()), Show(before));
    EXPECT_EQ(pc.Reg(UC_X86_REG_CS), RealPc::kSegment);
}

// The UART's interrupt as the programs take it: every byte waiting read in
// the one interrupt, the end-of-interrupt sent, the interrupted code's
// registers kept, and the bytes then read from the ring in order.
TEST(UartInterrupt, TakesEveryWaitingByteAndComesBackAsItWas) {
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "16550A" : "8250");
        RealPc pc(Probe(), "serial read");
        pc.hasFifo = fifo;
        ASSERT_TRUE(pc.Run(0x100, Probe().Symbol("probe_ready"))) << pc.error;
        const Registers before = pc.Regs();
        const std::vector<uint8_t> bytes = fifo ? std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8} : std::vector<uint8_t>{9};
        const InterruptCost cost = RaiseUartInterrupt(pc, bytes);
        EXPECT_TRUE(cost.back) << pc.error;
        EXPECT_TRUE(cost.eoi);
        EXPECT_EQ(cost.bytesTaken, bytes.size());
        EXPECT_EQ(Show(pc.Regs()), Show(before));
        for (uint8_t expected : bytes) {
            int value = -1;
            ASSERT_GE(TakeByte(pc, &value), 0) << pc.error;
            EXPECT_EQ(value, expected);
        }
        int none = 0;
        TakeByte(pc, &none);
        EXPECT_EQ(none, -1) << "a byte more than was received";
    }
}

// The UART's interrupt entered with these bytes waiting, left at its first
// instruction.
void EnterUartInterrupt(RealPc& pc, const std::vector<uint8_t>& bytes) {
    pc.rx.insert(pc.rx.end(), bytes.begin(), bytes.end());
    pc.picInService |= IrqMaskBit(kCom3Irq);
    pc.Interrupt(RealPc::kComVector);
}

std::vector<int> RingBytes(RealPc& pc) {
    std::vector<int> bytes;
    for (int value = 0; TakeByte(pc, &value) >= 0 && value >= 0;) bytes.push_back(value);
    return bytes;
}

// A second IRQ 4 at each instruction of the handler where interrupts are
// enabled (an 8259 whose in-service bit another handler's EOI cleared): the
// second entry must not run on the first one's frames, each entry sends its
// EOI, and every byte of both arrives once, in order.
TEST(UartInterrupt, ASecondIrqFourInsideTheHandlerLosesNothing) {
    const uint32_t ready = Probe().Symbol("probe_ready");
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "16550A" : "8250");
        const std::vector<uint8_t> first = fifo ? std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8} : std::vector<uint8_t>{9};
        const std::vector<uint8_t> second = {0x21, 0x22};
        std::vector<int> expected(first.begin(), first.end());
        expected.insert(expected.end(), second.begin(), second.end());

        // The instructions, counted from the vector's entry, at which the
        // handler has interrupts enabled.
        std::vector<uint64_t> open;
        {
            RealPc pc(Probe(), "serial read");
            pc.hasFifo = fifo;
            ASSERT_TRUE(pc.Run(0x100, ready)) << pc.error;
            EnterUartInterrupt(pc, first);
            for (uint64_t n = 0; pc.Linear(pc.Reg(UC_X86_REG_CS), pc.Reg(UC_X86_REG_EIP)) !=
                                 pc.Linear(RealPc::kSegment, ready);
                 ++n) {
                ASSERT_LT(n, 10000u) << "the handler did not come back";
                if (pc.Reg(UC_X86_REG_EFLAGS) & 0x0200) open.push_back(n);
                ASSERT_TRUE(pc.Step()) << pc.error;
            }
        }
        for (uint64_t n : open) {
            SCOPED_TRACE(testing::Message() << "the second at instruction " << n);
            RealPc pc(Probe(), "serial read");
            pc.hasFifo = fifo;
            pc.instructionLimit = 100000;
            ASSERT_TRUE(pc.Run(0x100, ready)) << pc.error;
            const Registers before = pc.Regs();
            EnterUartInterrupt(pc, first);
            ASSERT_TRUE(pc.Step(n)) << pc.error;
            EnterUartInterrupt(pc, second);
            const bool back = pc.Continue(ready);
            EXPECT_TRUE(back) << pc.error;
            if (!back) continue;
            EXPECT_EQ(Show(pc.Regs()), Show(before));
            EXPECT_EQ(pc.picEois, 2);
            EXPECT_EQ(RingBytes(pc), expected);
        }
    }
}

// Causes a UART gives with nothing behind them, and one that never stops
// giving them: each interrupt ends with its EOI and a clean return, and the
// port goes on delivering.
TEST(UartInterrupt, AnUnexpectedCauseEndsWithTheEoiAndAReturn) {
    struct Case {
        const char* name;
        bool fifo;
        uint8_t cause;
        bool forever;
    };
    const Case cases[] = {
        {"nothing pending (IIR 0xC1)", true, 0, false},
        {"a FIFO time-out with the FIFO empty", true, kIirCti, false},
        {"data ready with nothing to read", true, kIirRdi, false},
        {"data ready with nothing to read, no FIFO", false, kIirRdi, false},
        {"a line-status cause with nothing to read", true, kIirRlsi, false},
        {"data ready for ever", true, kIirRdi, true},
        {"data ready for ever, no FIFO", false, kIirRdi, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealPc pc(Probe(), "serial read");
        pc.hasFifo = c.fifo;
        pc.instructionLimit = 100000;
        ASSERT_TRUE(pc.Run(0x100, Probe().Symbol("probe_ready"))) << pc.error;
        const Registers before = pc.Regs();
        pc.spuriousCause = c.cause;
        pc.spuriousForever = c.forever;
        const InterruptCost cost = RaiseUartInterrupt(pc, {});
        EXPECT_TRUE(cost.back) << pc.error;
        if (!cost.back) continue;
        EXPECT_TRUE(cost.eoi);
        EXPECT_EQ(Show(pc.Regs()), Show(before));
        if (c.forever) continue;  // what such a UART gave is not data
        EXPECT_EQ(pc.spuriousCause, 0) << "the cause was left standing";
        EXPECT_TRUE(RaiseUartInterrupt(pc, {0x5A}).back) << pc.error;
        EXPECT_EQ(RingBytes(pc), std::vector<int>{0x5A});
    }
}

// ---- The picture's block

struct BlockCase {
    const char* name;
    bool xms;
    bool failMoves;
    const char* line;      // what the probe reports of its copies
    uint32_t largest;      // what a block of 2 MB finds free
};

const BlockCase kBlockCases[] = {
    {"Extended", true, false, "alloc 0 put 0 get 0 same 1 past -1\r\n", 1024u * 1024},
    {"Conventional", false, false, "alloc 0 put 0 get 0 same 1 past -1\r\n", 0x6000u * 16},
    {"FailedMove", true, true, "alloc 0 put -1 get -1 same 0 past -1\r\n", 1024u * 1024},
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class Block : public ::testing::TestWithParam<BlockCase> {};

// Copies in and out of the block land where they belong, past 64 KB and at
// odd offsets and counts, without touching the byte after; one that would
// run past the end is refused; a block too large says what is free; the
// block is given back at the end.
TEST_P(Block, CopiesInAndOutAndEndsWithItFreed) {
    const BlockCase& c = GetParam();
    RealPc pc(Probe(), "block");
    pc.hasXms = c.xms;
    pc.failMoves = c.failMoves;
    const uint32_t base = c.xms ? RealPc::kXmsBase : pc.Linear(RealPc::kDosBlockSegment, 0);
    const uint8_t after = pc.Byte(base + 65535 + 3001);
    ASSERT_TRUE(pc.Run(0x100, Probe().Symbol("probe_ready"))) << pc.error;
    EXPECT_EQ(pc.out, c.line);
    if (!c.failMoves) {
        const std::vector<uint8_t> held = pc.Bytes(base + 65535, 3001);
        for (size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    }
    EXPECT_EQ(pc.Byte(base + 65535 + 3001), after) << "the byte after the copy changed";
    EXPECT_EQ(c.xms ? pc.xmsAllocated : pc.dosBlocks, 1);
    EXPECT_EQ(c.xms ? pc.xmsMoves > 0 : pc.xmsMoves == 0, true);
    ASSERT_TRUE(pc.Continue()) << pc.error;
    EXPECT_EQ(pc.exitStatus, 0);
    EXPECT_NE(pc.out.find("large -1 largest " + std::to_string(c.largest) + "\r\n"), std::string::npos) << pc.out;
    EXPECT_EQ(pc.xmsAllocated, 0);
    EXPECT_EQ(pc.xmsFreeKb, RealPc::kXmsKb);
    EXPECT_EQ(pc.dosBlocks, 0);
    EXPECT_EQ(pc.xmsLocked, 0);
}

INSTANTIATE_TEST_SUITE_P(Probe, Block, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// ---- The runtime's own vectors

TEST(HookVector, RefusesWhenItsTableIsFullAndPutsBackWhatItTook) {
    RealPc pc(Probe(), "hooks");
    const std::vector<uint32_t> table = pc.VectorTable();
    ASSERT_TRUE(pc.Run(0x100, Probe().Symbol("probe_ready"))) << pc.error;
    int changed = 0;
    for (int v = 0x70; v < 0x78; ++v) changed += pc.VectorTable()[v] != table[v] ? 1 : 0;
    ASSERT_TRUE(pc.Continue()) << pc.error;
    // The startup took all three entries (INT 1Bh, 23h, 24h): none is left.
    EXPECT_EQ(pc.exitStatus, 0);
    EXPECT_EQ(changed, 0) << "a vector was written without an entry to put it back";
    EXPECT_EQ(pc.VectorTable(), table);
}

// ---- Every ending leaves the machine as it found it

struct Ending {
    const char* name;
    const char* tail;
    int status;
    void (*at)(RealPc&);  // at probe_ready, before the program goes on
};

const Ending kEndings[] = {
    {"normal", "machine normal", 0, nullptr},
    {"error", "machine error", 1, nullptr},
    {"abnormal", "machine abort", 3, nullptr},
    {"CtrlC", "machine wait", 2,
     [](RealPc& pc) {
         // DOS calls INT 23h at the next DOS call.
         pc.onDosCall = [](RealPc& p, uint8_t) {
             p.RaiseAfterThisCall(0x23);
             p.onDosCall = nullptr;
             return false;
         };
     }},
    {"CtrlBreak", "machine wait", 2, [](RealPc& pc) { pc.Interrupt(0x1B); }},
};

void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class Endings : public ::testing::TestWithParam<Ending> {};

// The UART as DOS's MODE left it (9600 bit/s, 8N1, DTR and RTS off), its
// line masked or open: each ending puts every register back, and masks the
// line before the vector goes back.
TEST_P(Endings, PutBackEveryVectorTheXmsBlockThe8259AndTheUart) {
    const Ending& ending = GetParam();
    for (uint8_t mask : {uint8_t{0xB8}, uint8_t{0xA8}}) {
        SCOPED_TRACE(mask & IrqMaskBit(kCom3Irq) ? "IRQ 4 masked" : "IRQ 4 open");
        RealPc pc(Probe(), ending.tail);
        pc.hasFifo = true;
        pc.picMask = mask;
        pc.lcr = kLcr8n1;
        pc.dll = 12;
        pc.dlm = 1;  // a divisor whose high byte the program changes
        const std::vector<uint32_t> table = pc.VectorTable();
        const uint32_t ready = Probe().Symbol("probe_ready");
        ASSERT_TRUE(pc.Run(0x100, ready)) << pc.error;
        // All there is to put back is taken.
        EXPECT_EQ(pc.xmsAllocated, 1);
        EXPECT_EQ(pc.picMask & IrqMaskBit(kCom3Irq), 0) << "IRQ 4 not unmasked";
        EXPECT_TRUE(pc.fifoEnabled);
        for (int v : {int{RealPc::kComVector}, 0x1B, 0x23, 0x24}) EXPECT_NE(pc.VectorTable()[v], table[v]) << v;
        if (ending.at != nullptr) ending.at(pc);
        std::vector<uint8_t> masksAtVectorBack, iersAtVectorBack;
        pc.onVectorWrite = [&](RealPc& p, uint8_t vector, uint32_t value) {
            if (vector != RealPc::kComVector || value != table[vector]) return;
            masksAtVectorBack.push_back(p.picMask);
            iersAtVectorBack.push_back(p.ier);
        };

        ASSERT_TRUE(pc.Continue()) << pc.error;
        EXPECT_EQ(pc.exitStatus, ending.status);
        for (int v = 0; v < 256; ++v) EXPECT_EQ(pc.VectorTable()[v], table[v]) << "vector " << v;
        EXPECT_EQ(pc.xmsLocked, 0);
        EXPECT_EQ(pc.xmsAllocated, 0);
        EXPECT_EQ(pc.xmsFreeKb, RealPc::kXmsKb);
        EXPECT_EQ(pc.a20Local, 0);
        EXPECT_EQ(pc.picMask, mask);
        EXPECT_FALSE(pc.picReadIsr);
        ASSERT_FALSE(masksAtVectorBack.empty());
        for (uint8_t m : masksAtVectorBack) EXPECT_NE(m & IrqMaskBit(kCom3Irq), 0) << "the vector went back with IRQ 4 open";
        for (uint8_t ier : iersAtVectorBack) EXPECT_EQ(ier, 0) << "the vector went back with the UART's interrupts on";
        char uart[64];
        std::snprintf(uart, sizeof uart, "IER %02x LCR %02x MCR %02x divisor %u FIFO %s", pc.ier, pc.lcr, pc.mcr,
                      pc.dlm << 8 | pc.dll, pc.fifoEnabled ? "on" : "off");
        EXPECT_STREQ(uart, "IER 00 LCR 03 MCR 00 divisor 268 FIFO off");
    }
}

// The program itself, against a camera that never answers (the wake waits
// for ever): Ctrl-C and Ctrl-Break during the wake, through its own Ctrl-C
// handler, which closes the port.
TEST(ProgramEndings, CtrlCAndCtrlBreakDuringTheWakeLeaveTheMachineAsFound) {
    for (uint8_t vector : {0x23, 0x1B}) {
        SCOPED_TRACE(vector == 0x23 ? "Ctrl-C" : "Ctrl-Break");
        RealPc pc(Program(), "-f 1 -t 1");
        const std::vector<uint32_t> table = pc.VectorTable();
        const uint8_t mask = pc.picMask;
        int calls = 0;
        bool hooked = false;
        pc.onDosCall = [&](RealPc& p, uint8_t) {
            if (++calls != 200) return false;
            hooked = p.VectorTable()[RealPc::kComVector] != table[RealPc::kComVector];
            if (vector == 0x23) {
                p.RaiseAfterThisCall(0x23);  // DOS: INT 23h inside the call
            } else {
                p.Interrupt(0x1B);  // the BIOS's keyboard interrupt, at the call's IRET
            }
            return false;
        };
        ASSERT_TRUE(pc.Run(0x100)) << pc.error << "\n" << pc.out << pc.err;
        EXPECT_TRUE(hooked) << "the port was not open yet";
        EXPECT_FALSE(pc.tx.empty()) << "nothing sent to the camera";
        EXPECT_EQ(pc.exitStatus, 2) << pc.out << pc.err;
        for (int v = 0; v < 256; ++v) EXPECT_EQ(pc.VectorTable()[v], table[v]) << "vector " << v;
        EXPECT_EQ(pc.xmsAllocated, 0);
        EXPECT_EQ(pc.xmsLocked, 0);
        EXPECT_EQ(pc.a20Local, 0);
        EXPECT_EQ(pc.picMask, mask);
    }
}

INSTANTIATE_TEST_SUITE_P(Probe, Endings, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cpu
