// Names for the hardware the stand-in PC models: the 8250 UART's registers
// and bits, the 8259 interrupt controller's ports, and the BIOS data area.
// Constants only, so any part of pc/ or a test can include it.
#ifndef PICDL_PC_UART_REGS_H
#define PICDL_PC_UART_REGS_H

#include <cstdint>

namespace pc {

// ---- 8250 UART: register offsets from the base address ----
constexpr uint8_t kRbr = 0;  // receive buffer (read, DLAB 0)
constexpr uint8_t kThr = 0;  // transmit holding (write, DLAB 0)
constexpr uint8_t kDll = 0;  // divisor latch, low byte (DLAB 1)
constexpr uint8_t kIer = 1;  // interrupt enable (DLAB 0)
constexpr uint8_t kDlm = 1;  // divisor latch, high byte (DLAB 1)
constexpr uint8_t kIir = 2;  // interrupt identification (read only)
constexpr uint8_t kLcr = 3;  // line control
constexpr uint8_t kMcr = 4;  // modem control
constexpr uint8_t kLsr = 5;  // line status
constexpr uint8_t kMsr = 6;  // modem status
constexpr uint8_t kScr = 7;  // scratch
constexpr uint8_t kUartRegisterCount = 8;

// Interrupt enable register
constexpr uint8_t kIerRdi = 0x01;   // received data available
constexpr uint8_t kIerThri = 0x02;  // transmit holding register empty
constexpr uint8_t kIerRlsi = 0x04;  // receiver line status
constexpr uint8_t kIerMsi = 0x08;   // modem status
constexpr uint8_t kIerMask = 0x0F;  // the 8250 has no other bits

// Interrupt identification register: bit 0 clear means a cause is pending;
// bits 1-2 name the highest-priority one.
constexpr uint8_t kIirNoInt = 0x01;
constexpr uint8_t kIirIdMask = 0x06;
constexpr uint8_t kIirMsi = 0x00;   // modem status (lowest priority)
constexpr uint8_t kIirThri = 0x02;  // transmit holding register empty
constexpr uint8_t kIirRdi = 0x04;   // received data available
constexpr uint8_t kIirRlsi = 0x06;  // receiver line status (highest)

// Line control register
constexpr uint8_t kLcrWlenMask = 0x03;  // word length - 5
constexpr uint8_t kLcrWlen5 = 0x00;
constexpr uint8_t kLcrWlen6 = 0x01;
constexpr uint8_t kLcrWlen7 = 0x02;
constexpr uint8_t kLcrWlen8 = 0x03;
constexpr uint8_t kLcrStop = 0x04;    // 2 stop bits (1.5 with 5-bit words)
constexpr uint8_t kLcrParity = 0x08;  // parity enable
constexpr uint8_t kLcrEpar = 0x10;    // even parity
constexpr uint8_t kLcrSpar = 0x20;    // stick parity: mark (odd) or space (even)
constexpr uint8_t kLcrSbc = 0x40;     // set break
constexpr uint8_t kLcrDlab = 0x80;    // divisor latch access
constexpr uint8_t kLcr8n1 = kLcrWlen8;

// Modem control register
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;  // on a PC: gates the UART's IRQ line
constexpr uint8_t kMcrLoop = 0x10;  // loopback: not modelled

// Line status register
constexpr uint8_t kLsrDr = 0x01;    // receiver data ready
constexpr uint8_t kLsrOe = 0x02;    // overrun error
constexpr uint8_t kLsrPe = 0x04;    // parity error
constexpr uint8_t kLsrFe = 0x08;    // framing error
constexpr uint8_t kLsrBi = 0x10;    // break interrupt
constexpr uint8_t kLsrThre = 0x20;  // transmit holding register empty
constexpr uint8_t kLsrTemt = 0x40;  // transmitter (holding and shift) empty
constexpr uint8_t kLsrBrkErrorBits = kLsrBi | kLsrFe | kLsrPe | kLsrOe;  // cleared by a read

// Modem status register
constexpr uint8_t kMsrDcts = 0x01;  // delta clear to send
constexpr uint8_t kMsrDdsr = 0x02;  // delta data set ready
constexpr uint8_t kMsrTeri = 0x04;  // trailing edge ring indicator
constexpr uint8_t kMsrDdcd = 0x08;  // delta data carrier detect
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint8_t kMsrAnyDelta = 0x0F;  // cleared by a read

// The divisor latch divides this clock: bit rate = 115200 / divisor.
constexpr uint32_t kUartBaseRate = 115200;

// ---- The machine's third serial port ----
constexpr uint16_t kCom3Base = 0x3E8;
constexpr int kCom3Irq = 4;

// ---- 8259 interrupt controller (master) ----
constexpr uint16_t kPicCommand = 0x20;  // OCW2: end of interrupt
constexpr uint16_t kPicMask = 0x21;     // OCW1: interrupt mask register
constexpr uint8_t kPicEoi = 0x20;       // non-specific end of interrupt
constexpr uint8_t kPicVectorBase = 0x08;  // IRQ n raises vector 0x08 + n
constexpr int kPicLines = 8;

// ---- BIOS data area (segment 0x40) ----
constexpr uint16_t kBiosSegment = 0x40;
constexpr uint16_t kBiosSerialTable = 0x00;  // four 16-bit port base addresses
constexpr int kBiosSerialEntries = 4;
constexpr uint16_t kBiosTicks = 0x6C;        // 32-bit timer tick count
constexpr uint32_t kTicksPerDay = 0x1800B0;  // the count wraps to 0 here
// The timer runs at 1193182 Hz divided by 65536: about 18.2 ticks a second.
constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kPitDivisor = 65536;

}  // namespace pc

#endif
