// Names for the PC hardware behind the seam: the 8250/16550A UART's
// registers and bits, the 8259 interrupt controller, the 8254 timer, the BIOS
// data area and the third serial port. The driver programs these, the
// stand-in PC models them and the DOS runtime reaches them on the real
// machine: one set of names for all three. Constants only.
#ifndef PICDL_SEAM_PC_HARDWARE_H
#define PICDL_SEAM_PC_HARDWARE_H

#include <cstdint>

// ---- UART: register offsets from the base port ----
constexpr uint8_t kRbr = 0;  // receive buffer (read, DLAB 0)
constexpr uint8_t kThr = 0;  // transmit holding (write, DLAB 0)
constexpr uint8_t kDll = 0;  // divisor latch, low byte (DLAB 1)
constexpr uint8_t kIer = 1;  // interrupt enable (DLAB 0)
constexpr uint8_t kDlm = 1;  // divisor latch, high byte (DLAB 1)
constexpr uint8_t kIir = 2;  // interrupt identification (read)
constexpr uint8_t kFcr = 2;  // FIFO control (write; 16550A only)
constexpr uint8_t kLcr = 3;  // line control
constexpr uint8_t kMcr = 4;  // modem control
constexpr uint8_t kLsr = 5;  // line status
constexpr uint8_t kMsr = 6;  // modem status
constexpr uint8_t kScr = 7;  // scratch
constexpr uint8_t kUartRegisterCount = 8;

// Interrupt enable register
constexpr uint8_t kIerRdi = 0x01;   // received data available (and, with the FIFO, its time-out)
constexpr uint8_t kIerThri = 0x02;  // transmit holding register empty
constexpr uint8_t kIerRlsi = 0x04;  // receiver line status
constexpr uint8_t kIerMsi = 0x08;   // modem status
constexpr uint8_t kIerMask = 0x0F;  // no other bits exist

// Interrupt identification register: bit 0 clear means a cause is pending,
// bits 1-3 name the highest-priority one. On a 16550A the top two bits are
// both set while the FIFO is enabled, whatever else the register shows, so
// "nothing pending" reads 0xC1 there and received data 0xC4.
constexpr uint8_t kIirNoInt = 0x01;
constexpr uint8_t kIirIdMask = 0x0E;
constexpr uint8_t kIirMsi = 0x00;   // modem status (lowest priority)
constexpr uint8_t kIirThri = 0x02;  // transmit holding register empty
constexpr uint8_t kIirRdi = 0x04;   // received data available
constexpr uint8_t kIirRlsi = 0x06;  // receiver line status (highest)
constexpr uint8_t kIirCti = 0x0C;   // character time-out: data waits in the FIFO, unread for 4 characters
constexpr uint8_t kIirFifoMask = 0xC0;
constexpr uint8_t kIirFifoEnabled = 0xC0;  // a 16550A with its FIFO on
constexpr uint8_t kIirFifoFaulty = 0x80;   // the first 16550 with its FIFO enabled: it does not work

// FIFO control register (write only). Writing it with the enable bit clear
// turns the FIFOs off; the clear bits empty a FIFO and clear themselves.
constexpr uint8_t kFcrEnable = 0x01;
constexpr uint8_t kFcrClearRx = 0x02;
constexpr uint8_t kFcrClearTx = 0x04;
constexpr uint8_t kFcrDmaMode = 0x08;
constexpr uint8_t kFcrTriggerMask = 0xC0;  // receive interrupt at 1, 4, 8 or 14 bytes
constexpr uint8_t kFcrTrigger1 = 0x00;
constexpr uint8_t kFcrTrigger4 = 0x40;
constexpr uint8_t kFcrTrigger8 = 0x80;
constexpr uint8_t kFcrTrigger14 = 0xC0;
constexpr uint8_t kFifoSize = 16;  // bytes in each of the 16550A's FIFOs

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
constexpr uint8_t kMcrLoop = 0x10;  // loopback

// Line status register
constexpr uint8_t kLsrDr = 0x01;    // receiver data ready (with the FIFO: it holds a byte)
constexpr uint8_t kLsrOe = 0x02;    // overrun error
constexpr uint8_t kLsrPe = 0x04;    // parity error
constexpr uint8_t kLsrFe = 0x08;    // framing error
constexpr uint8_t kLsrBi = 0x10;    // break interrupt
constexpr uint8_t kLsrThre = 0x20;  // transmit holding register empty
constexpr uint8_t kLsrTemt = 0x40;  // transmitter (holding and shift) empty
constexpr uint8_t kLsrFifoError = 0x80;  // 16550A: a byte with an error is in the FIFO
constexpr uint8_t kLsrErrors = kLsrOe | kLsrPe | kLsrFe;               // a byte's line errors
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

// The divisor latch divides this clock (1.8432 MHz / 16): rate = 115200 / divisor.
constexpr uint32_t kUartBaseRate = 115200;

// ---- The serial ports ----
// COM1 to COM4 at their usual bases, and the standard assignment of their
// lines: IRQ 4 for COM1 and COM3, IRQ 3 for COM2 and COM4.
constexpr uint8_t kComPorts = 4;
constexpr uint16_t kComBases[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t kComIrqs[kComPorts] = {4, 3, 4, 3};
// The third port, the one the programs use unless told otherwise, and its
// line. A port at any other base in its BIOS entry is taken to be on the
// other line.
constexpr uint16_t kCom3Base = kComBases[2];
constexpr uint8_t kCom3Irq = kComIrqs[2];
constexpr uint8_t kOtherPortIrq = 3;
constexpr uint8_t ThirdPortIrq(uint16_t base) { return base == kCom3Base ? kCom3Irq : kOtherPortIrq; }

// ---- 8259 interrupt controller (master) ----
constexpr uint16_t kPicCommand = 0x20;     // ICW1, OCW2 and OCW3
constexpr uint16_t kPicMask = 0x21;        // OCW1: interrupt mask register
constexpr uint8_t kPicEoi = 0x20;          // OCW2: non-specific end of interrupt
constexpr uint8_t kPicReadIrr = 0x0A;      // OCW3: reads of the command port give the request register
constexpr uint8_t kPicReadIsr = 0x0B;      // OCW3: ... the in-service register
constexpr uint8_t kPicVectorBase = 0x08;   // the PC's BIOS sets IRQ n to vector 0x08 + n
constexpr uint8_t kPicLines = 8;

constexpr uint8_t IrqVector(uint8_t irq) { return static_cast<uint8_t>(kPicVectorBase + irq); }
constexpr uint8_t IrqMaskBit(uint8_t irq) { return static_cast<uint8_t>(1u << irq); }

// ---- 8254 timer ----
// Channel 0 counts down at 1 193 182 Hz from 65536 and drives the BIOS tick.
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitCommand = 0x43;
constexpr uint8_t kPitLatchChannel0 = 0x00;    // counter latch, channel 0
constexpr uint8_t kPitReadBackStatus0 = 0xE2;  // read-back: status only, channel 0
constexpr uint8_t kPitModeRateGenerator = 2;   // mode 2: the count falls by one a clock
constexpr uint32_t kPitHz = 1193182;
constexpr uint32_t kPitDivisor = 65536;

// ---- BIOS data area (segment 0x40) ----
constexpr uint16_t kBiosSegment = 0x40;
constexpr uint16_t kBiosSerialTable = 0x00;  // four 16-bit port base addresses
constexpr uint8_t kBiosSerialEntries = 4;
constexpr uint16_t kBiosCom3Entry = 0x04;    // entry 2: the third port's base
constexpr uint16_t kBiosTicks = 0x6C;        // 32-bit timer ticks since midnight
constexpr uint32_t kTicksPerDay = 0x1800B0;  // the count wraps to 0 here

#endif
