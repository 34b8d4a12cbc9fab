// Names for the hardware the serial driver programs: the 8250 UART's
// registers and bits, the 8259 interrupt controller, and the BIOS data area.
// Internal to serial/.
#ifndef PICDL_SERIAL_UART_NAMES_H
#define PICDL_SERIAL_UART_NAMES_H

#include <cstdint>

#include "seam/dos.h"

// ---- 8250 registers, as offsets from the base port ----
constexpr uint16_t kUartRbr = 0;  // receive buffer (read)
constexpr uint16_t kUartThr = 0;  // transmit holding (write)
constexpr uint16_t kUartDll = 0;  // divisor latch low, while LCR DLAB is set
constexpr uint16_t kUartIer = 1;  // interrupt enable
constexpr uint16_t kUartDlm = 1;  // divisor latch high, while LCR DLAB is set
constexpr uint16_t kUartIir = 2;  // interrupt identification (read)
constexpr uint16_t kUartLcr = 3;  // line control
constexpr uint16_t kUartMcr = 4;  // modem control
constexpr uint16_t kUartLsr = 5;  // line status
constexpr uint16_t kUartMsr = 6;  // modem status

// IER
constexpr uint8_t kIerRxData = 0x01;  // received data available

// IIR, read as a whole byte. Bit 0 set means nothing is pending; values above
// kIirLineStatus come from UARTs with FIFOs enabled.
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirNoPending = 0x01;
constexpr uint8_t kIirTxEmpty = 0x02;
constexpr uint8_t kIirRxData = 0x04;
constexpr uint8_t kIirLineStatus = 0x06;

// LCR
constexpr uint8_t kLcr8N1 = 0x03;   // 8 data bits, no parity, 1 stop bit
constexpr uint8_t kLcrDlab = 0x80;  // divisor latch access

// MCR
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut2 = 0x08;  // routes the UART's interrupt to the bus

// LSR
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrParity = 0x04;
constexpr uint8_t kLsrFraming = 0x08;
constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming;
constexpr uint8_t kLsrThre = 0x20;  // transmit holding register empty
constexpr uint8_t kLsrTemt = 0x40;  // transmitter empty

// The divisor is this clock over the bit rate.
constexpr uint32_t kUartBaseRate = 115200;

// ---- 8259 interrupt controller ----
constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kPicEoi = 0x20;  // non-specific end of interrupt

// The UART at this base port is on IRQ 4; any other is taken to be on IRQ 3.
constexpr uint16_t kIrq4BasePort = 0x3E8;
constexpr uint8_t kIrq4MaskBit = 0x10;
constexpr uint8_t kIrq4Vector = 0x0C;
constexpr uint8_t kIrq3MaskBit = 0x08;
constexpr uint8_t kIrq3Vector = 0x0B;

// ---- BIOS data area ----
constexpr uint16_t kBiosSegment = 0x40;
constexpr uint16_t kBiosSerialTable = 0x00;   // four 16-bit base ports
constexpr uint16_t kBiosDriverPort = 0x04;    // entry 2: the port the driver owns
constexpr uint16_t kBiosTickCount = 0x6C;     // 32-bit ticks since midnight
constexpr uint32_t kTicksPerDay = 0x1800B0;   // the count wraps to 0 here
constexpr uint32_t kSecondsPerDay = 86400;

// ---- flow control and keys ----
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr int kKeyCtrlZ = 26;

inline uint32_t BiosTicks(void) { return dos_peekl(kBiosSegment, kBiosTickCount); }

// Ticks since start, across the midnight wrap of the BIOS count.
inline uint32_t TicksSince(uint32_t start) {
    uint32_t now = BiosTicks();
    uint32_t elapsed = now - start;
    if (now < start) elapsed += kTicksPerDay;
    return elapsed;
}

#endif
