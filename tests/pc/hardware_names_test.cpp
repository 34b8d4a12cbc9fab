// The hardware names against the numbers of the 8250/16550A, 8259 and 8254
// data sheets and the PC BIOS's data area, written out here as numbers: a
// wrong constant cannot hide by being used on both sides of another test.
#include <gtest/gtest.h>

#include <cstdint>

#include "seam/pc_hardware.h"

namespace {

// One row of the comparison. Both numbers are held as uint32_t because the table mixes byte-wide
// bits, 16-bit ports and larger counts: 0x1800B0 needs 21 bits and the PIT divisor 65536 needs 17,
// so a 16-bit field would cut them.
struct Name {
    // Streamed into the failure message; the rows give string literals, so the pointer stays valid
    // for the whole test.
    const char* what;
    uint32_t value;     // the header's
    uint32_t expected;  // the data sheet's
};

// Covers single constants, masks built from several bits, and the results of IrqVector and
// IrqMaskBit. For IRQ 4 the vector is 0x08 + 4 = 0x0C and the mask bit is 1 << 4 = 0x10; for IRQ 3
// they are 0x0B and 0x08. A new constant needs only a new row, with its number typed in.
TEST(HardwareNames, AreTheDataSheetsNumbers) {
    // Equal numbers in neighbouring rows are intended. RBR, THR and DLL share offset 0, where the
    // direction of the access and DLAB choose the register; IIR is read and FCR written at offset
    // 2. The combined masks must agree with their bits: the LSR errors are 0x02 | 0x04 | 0x08 =
    // 0x0E, and the break bit 0x10 makes that 0x1E. The BIOS serial table holds two-byte entries,
    // so the third port's is at 2 * 2 = 0x04.
    const Name names[] = {
        // UART registers, offsets from the base port
        {"RBR", kRbr, 0}, {"THR", kThr, 0}, {"DLL", kDll, 0}, {"IER", kIer, 1}, {"DLM", kDlm, 1},
        {"IIR", kIir, 2}, {"FCR", kFcr, 2}, {"LCR", kLcr, 3}, {"MCR", kMcr, 4}, {"LSR", kLsr, 5},
        {"MSR", kMsr, 6}, {"SCR", kScr, 7}, {"register count", kUartRegisterCount, 8},
        // IER
        {"IER RDI", kIerRdi, 0x01}, {"IER THRI", kIerThri, 0x02}, {"IER RLSI", kIerRlsi, 0x04},
        {"IER MSI", kIerMsi, 0x08}, {"IER mask", kIerMask, 0x0F},
        // IIR
        {"IIR no interrupt", kIirNoInt, 0x01}, {"IIR id mask", kIirIdMask, 0x0E}, {"IIR MSI", kIirMsi, 0x00},
        {"IIR THRI", kIirThri, 0x02}, {"IIR RDI", kIirRdi, 0x04}, {"IIR RLSI", kIirRlsi, 0x06},
        {"IIR character time-out", kIirCti, 0x0C}, {"IIR FIFO mask", kIirFifoMask, 0xC0},
        {"IIR FIFO enabled", kIirFifoEnabled, 0xC0}, {"IIR faulty FIFO", kIirFifoFaulty, 0x80},
        // FCR
        {"FCR enable", kFcrEnable, 0x01}, {"FCR clear receive", kFcrClearRx, 0x02},
        {"FCR clear transmit", kFcrClearTx, 0x04}, {"FCR DMA mode", kFcrDmaMode, 0x08},
        {"FCR trigger mask", kFcrTriggerMask, 0xC0}, {"FCR trigger 1", kFcrTrigger1, 0x00},
        {"FCR trigger 4", kFcrTrigger4, 0x40}, {"FCR trigger 8", kFcrTrigger8, 0x80},
        {"FCR trigger 14", kFcrTrigger14, 0xC0}, {"FIFO size", kFifoSize, 16},
        // LCR
        {"LCR word length mask", kLcrWlenMask, 0x03}, {"LCR 5 bits", kLcrWlen5, 0x00}, {"LCR 6 bits", kLcrWlen6, 0x01},
        {"LCR 7 bits", kLcrWlen7, 0x02}, {"LCR 8 bits", kLcrWlen8, 0x03}, {"LCR stop bits", kLcrStop, 0x04},
        {"LCR parity", kLcrParity, 0x08}, {"LCR even parity", kLcrEpar, 0x10}, {"LCR stick parity", kLcrSpar, 0x20},
        {"LCR break", kLcrSbc, 0x40}, {"LCR DLAB", kLcrDlab, 0x80}, {"LCR 8N1", kLcr8n1, 0x03},
        // MCR
        {"MCR DTR", kMcrDtr, 0x01}, {"MCR RTS", kMcrRts, 0x02}, {"MCR OUT1", kMcrOut1, 0x04},
        {"MCR OUT2", kMcrOut2, 0x08}, {"MCR loop", kMcrLoop, 0x10},
        // LSR
        {"LSR DR", kLsrDr, 0x01}, {"LSR OE", kLsrOe, 0x02}, {"LSR PE", kLsrPe, 0x04}, {"LSR FE", kLsrFe, 0x08},
        {"LSR BI", kLsrBi, 0x10}, {"LSR THRE", kLsrThre, 0x20}, {"LSR TEMT", kLsrTemt, 0x40},
        {"LSR FIFO error", kLsrFifoError, 0x80}, {"LSR errors", kLsrErrors, 0x0E},
        {"LSR break and errors", kLsrBrkErrorBits, 0x1E},
        // MSR
        {"MSR DCTS", kMsrDcts, 0x01}, {"MSR DDSR", kMsrDdsr, 0x02}, {"MSR TERI", kMsrTeri, 0x04},
        {"MSR DDCD", kMsrDdcd, 0x08}, {"MSR CTS", kMsrCts, 0x10}, {"MSR DSR", kMsrDsr, 0x20}, {"MSR RI", kMsrRi, 0x40},
        {"MSR DCD", kMsrDcd, 0x80}, {"MSR deltas", kMsrAnyDelta, 0x0F},
        {"UART clock / 16", kUartBaseRate, 115200},
        // The third port
        {"COM3 base", kCom3Base, 0x3E8}, {"COM3 IRQ", kCom3Irq, 4}, {"other port's IRQ", kOtherPortIrq, 3},
        {"COM3 vector", IrqVector(kCom3Irq), 0x0C}, {"COM3 mask bit", IrqMaskBit(kCom3Irq), 0x10},
        {"other vector", IrqVector(kOtherPortIrq), 0x0B}, {"other mask bit", IrqMaskBit(kOtherPortIrq), 0x08},
        // 8259
        {"8259 command port", kPicCommand, 0x20}, {"8259 mask port", kPicMask, 0x21}, {"8259 EOI", kPicEoi, 0x20},
        {"8259 read IRR", kPicReadIrr, 0x0A}, {"8259 read ISR", kPicReadIsr, 0x0B},
        {"8259 vector base", kPicVectorBase, 0x08}, {"8259 lines", kPicLines, 8},
        // 8254
        {"PIT channel 0", kPitChannel0, 0x40}, {"PIT command", kPitCommand, 0x43},
        {"PIT latch channel 0", kPitLatchChannel0, 0x00}, {"PIT read-back status 0", kPitReadBackStatus0, 0xE2},
        {"PIT mode 2", kPitModeRateGenerator, 2}, {"PIT clock", kPitHz, 1193182}, {"PIT divisor", kPitDivisor, 65536},
        // BIOS data area
        {"BIOS segment", kBiosSegment, 0x40}, {"BIOS serial table", kBiosSerialTable, 0x00},
        {"BIOS serial entries", kBiosSerialEntries, 4}, {"BIOS COM3 entry", kBiosCom3Entry, 0x04},
        {"BIOS tick count", kBiosTicks, 0x6C}, {"BIOS ticks a day", kTicksPerDay, 0x1800B0},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the wrong constants.
    // The label is needed because the macro itself prints only n.value and n.expected.
    for (const Name& n : names) EXPECT_EQ(n.value, n.expected) << n.what;
}

}  // namespace
