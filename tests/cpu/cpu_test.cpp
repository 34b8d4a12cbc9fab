// The DOS runtime's machine code on the CPU model: what DOSBox does not
// check (CR0, every register an entry must keep, the upper half of ESP,
// virtual-8086 mode) and what an ending must leave as it found it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpu/isr_path.h"
#include "tests/cpu/real_pc.h"

namespace cpu {
namespace {

constexpr uint32_t kFlagsAll = 0x0ED7;  // CF PF AF ZF SF IF DF OF: all that a switch could lose
constexpr uint32_t kCr0Fpu = 0x32;      // MP, ET, NE: a 486 with its FPU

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

// ---- The flat switch

TEST(FlatSwitch, KeepsCr0EveryRegisterAndTheFlags) {
    RealPc pc(Program(), "");
    const uint32_t gdt = pc.Linear(RealPc::kSegment, Program().Symbol("dosrt_gdt"));
    pc.WriteDword(pc.Linear(RealPc::kSegment, Program().Symbol("dosrt_gdtr") + 2), gdt);
    const uint32_t back = 0xFF00;  // calll's return address: garbage the run stops at
    const uint32_t esp = 0xFFF0;
    pc.WriteDword(pc.Linear(RealPc::kSegment, esp), back);
    Registers before = Pattern(RealPc::kSegment, esp, kFlagsAll);
    pc.SetRegs(before);
    ASSERT_EQ(pc.Reg(UC_X86_REG_CR0), kCr0Fpu);

    ASSERT_TRUE(pc.Run(Program().Symbol("dosrt_enter_flat"), back)) << pc.error;
    EXPECT_EQ(pc.Reg(UC_X86_REG_CR0), kCr0Fpu) << "only PE may change, and it must be clear again";
    Registers expected = before;
    expected.esp = esp + 4;
    EXPECT_EQ(Show(pc.Regs()), Show(expected));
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

// ---- Virtual-8086 mode

TEST(Virtual8086Mode, IsRefusedWithOneLineAndNothingTouched) {
    RealPc pc(Probe(), "serial");
    const std::vector<uint32_t> table = pc.VectorTable();
    pc.SetReg(UC_X86_REG_CR0, kCr0Fpu | 1);  // the MSW's PE bit, as under a memory manager
    ASSERT_TRUE(pc.Run(0x100)) << pc.error;
    EXPECT_EQ(pc.exitStatus, 1);
    EXPECT_EQ(pc.err,
              "picdl: the processor runs in virtual-8086 mode (a memory manager is loaded): "
              "start DOS without it to give this program its extended memory\r\n");
    EXPECT_EQ(pc.out, "");
    for (const std::string& call : pc.calls) EXPECT_EQ(call.rfind("XMS", 0), std::string::npos) << call;
    EXPECT_EQ(pc.VectorTable(), table);
}

}  // namespace
}  // namespace cpu
