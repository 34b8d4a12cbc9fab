// The UART driver: line setup from a PortConfig, the interrupt handler
// that fills the receive ring, XON/XOFF flow control, and the five PortOps
// operations. The port is open while SerialDriver.ring is allocated.
//
// On a 16550A the driver runs the receive FIFO with an interrupt at 8 bytes
// (or when fewer have waited 4 character times): the handler then has about
// 8 byte times (0.7 ms at 115200 bit/s) to come, and takes everything
// waiting in one pass. An 8250 or 16450 (no FIFO) gives one interrupt a
// byte, which must be read within that byte's time. The same handler serves
// both; the close turns the FIFO off again unless it was on before.
#include <cstdlib>

#include "seam/pc_hardware.h"
#include "serial/serial.h"
#include "serial/ticks.h"

static_assert(DefaultPortConfig.lineControl == kLcr8n1);

PortOps SerialOps;
SerialState SerialDriver;
uint32_t lastBitRate;

static bool PortIsOpen(void) { return SerialDriver.ring != nullptr; }

static void UartOut(uint16_t reg, uint8_t value) { dos_outportb(SerialDriver.basePort + reg, value); }

static uint8_t UartIn(uint16_t reg) { return dos_inportb(SerialDriver.basePort + reg); }

constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;

static void MaskIrq(void) {
    dos_disable();
    dos_outportb(kPicMask, dos_inportb(kPicMask) | SerialDriver.irqMaskBit);
    dos_enable();
}

static void UnmaskIrq(void) {
    dos_disable();
    dos_outportb(kPicMask, dos_inportb(kPicMask) & static_cast<uint8_t>(~SerialDriver.irqMaskBit));
    dos_enable();
}

// A ring of no bytes is no ring: the DOS C library's malloc(0) gives none.
static uint8_t* AllocateRing(uint16_t size) {
    if (size == 0) return nullptr;
    return static_cast<uint8_t*>(std::malloc(size));
}

// The I/O recovery pause between register accesses: a call and nothing else.
__attribute__((noinline)) void IoPause(void) { asm volatile(""); }

int16_t SerialInit(const PortConfig* config) {
    SerialOps.getByte = UartGetByte;
    SerialOps.putByte = UartPutByte;
    SerialOps.close = UartClose;
    SerialOps.waiting = UartWaiting;
    SerialOps.txBusy = UartTxBusy;

    // The machine names the port and its line. None: there is no register
    // to program, and none may be derived from 0.
    const DosComPort port = dos_comport();
    if (port.base == 0) return -1;

    // Allocated before any field changes, so that a re-initialisation that
    // fails leaves the open port running on its earlier ring and settings.
    // One with a ring of the same size keeps the ring it has: the DOS
    // program's own 64 KB have room for one ring, not two.
    bool reopening = PortIsOpen();
    const bool keepRing = reopening && SerialDriver.ringSize == config->ringSize;
    uint8_t* ring = keepRing ? SerialDriver.ring : AllocateRing(config->ringSize);
    if (ring == nullptr) return -1;

    if (reopening) {
        // The handler must not store into the ring while it is replaced.
        MaskIrq();
        if (!keepRing) std::free(SerialDriver.ring);
    }

    SerialState& s = SerialDriver;
    s.ringSize = config->ringSize;
    s.ringMask = static_cast<uint16_t>(s.ringSize - 1);
    s.xoffRepeatLevel = static_cast<uint16_t>(s.ringSize - 10);
    s.ring = ring;
    s.readIndex = 0;
    s.writeIndex = 0;
    s.count = 0;
    s.lowWater = static_cast<uint16_t>(s.ringSize >> 2);
    s.highWater = static_cast<uint16_t>((s.ringSize >> 2) * 3);

    s.basePort = port.base;
    s.txTimeout = 18;
    s.txHeld = 0;
    s.rxThrottled = 0;
    s.flowControl = config->flowControl;
    s.pendingXon = 0;
    s.pendingXoff = 0;
    s.irqMaskBit = IrqMaskBit(port.irq);
    s.irqVector = IrqVector(port.irq);

    UartOut(kMcr, 0x00);
    IoPause();
    UartOut(kLcr, 0x00);
    IoPause();
    UartOut(kIer, 0x00);
    IoPause();

    // A 16550A shows its FIFO in the top bits of IIR once the FIFO control
    // register enables it; an 8250 or 16450 has no such register and shows
    // none. A 16550 whose FIFO is faulty shows one bit: its FIFO stays off.
    // What the UART had at the first opening is what the close puts back.
    if (!reopening) s.fifoFoundOn = (UartIn(kIir) & kIirFifoMask) == kIirFifoEnabled;
    UartOut(kFcr, kFcrEnable | kFcrClearRx | kFcrClearTx | kFcrTrigger8);
    IoPause();
    s.fifoEnabled = (UartIn(kIir) & kIirFifoMask) == kIirFifoEnabled;
    if (!s.fifoEnabled) {
        UartOut(kFcr, 0x00);
        IoPause();
    }

    // On a re-initialisation the vector already holds UartInterrupt; the
    // handler saved at the first one is what the close must put back.
    if (!reopening) s.savedVector = dos_getvect(s.irqVector);
    dos_setvect(s.irqVector, UartInterrupt);

    UartSetBaud(config->bitRate);

    UartOut(kLcr, config->lineControl);
    IoPause();
    s.ierShadow = kIerRdi;
    UartOut(kIer, s.ierShadow);
    IoPause();
    s.mcrShadow = kMcrDtr | kMcrRts | kMcrOut2;
    UartOut(kMcr, s.mcrShadow);

    UnmaskIrq();
    return 0;
}

void UartSetBaud(uint32_t bitRate) {
    if (bitRate == 0) bitRate = lastBitRate;
    if (bitRate == 0) return;
    lastBitRate = bitRate;
    uint16_t divisor = static_cast<uint16_t>(kUartBaseRate / bitRate);

    dos_disable();
    UartOut(kLcr, UartIn(kLcr) | kLcrDlab);
    IoPause();
    UartOut(kDlm, static_cast<uint8_t>(divisor >> 8));
    IoPause();
    UartOut(kDll, static_cast<uint8_t>(divisor & 0xFF));
    IoPause();
    UartOut(kLcr, UartIn(kLcr) & static_cast<uint8_t>(~kLcrDlab));
    dos_enable();
    IoPause();
}

// A received byte with flow control on: XON and XOFF (without a line error)
// hold and free the line; the rest is stored, and XOFF queued at highWater,
// and from xoffRepeatLevel on after every byte in case the far end missed it.
static void ReceiveWithFlowControl(SerialState& s, uint8_t lsr, uint8_t c) {
    if ((lsr & kLsrErrors) == 0 && (c == Xoff || c == Xon)) {
        s.txHeld = c == Xoff ? 1 : 0;
        return;
    }
    if (s.count < s.ringSize) {
        s.ring[s.writeIndex & s.ringMask] = c;
        s.writeIndex++;
        s.count++;
    }
    if (s.count >= s.highWater && (s.rxThrottled == 0 || s.count >= s.xoffRepeatLevel)) {
        s.rxThrottled = 1;
        s.pendingXoff = Xoff;
    }
}

// Takes the bytes the UART holds: every one the line status shows with the
// FIFO, up to its 16 (a line status stuck at data ready cannot hold the
// handler), the one in the receive buffer without it (IIR tells of the
// next). The line status read before a byte holds that byte's errors. False
// when the line status showed no byte at all.
// This is the path every received byte takes, kept to a few instructions:
// without flow control (every deliverable) the ring's place and count stay
// in registers for the pass. Interrupts stay off until the handler returns,
// so nothing else changes them meanwhile.
static inline bool UartReceive(void) {
    SerialState& s = SerialDriver;
    const uint16_t lsrPort = static_cast<uint16_t>(s.basePort + kLsr);
    const uint16_t rbrPort = static_cast<uint16_t>(s.basePort + kRbr);
    uint8_t left = s.fifoEnabled != 0 ? kFifoSize : 1;
    uint8_t lsr = dos_inportb(lsrPort);
    if ((lsr & kLsrDr) == 0) return false;
    if (s.flowControl != 0) {
        do {
            ReceiveWithFlowControl(s, lsr, dos_inportb(rbrPort));
            if (--left == 0) break;
            lsr = dos_inportb(lsrPort);
        } while (lsr & kLsrDr);
        return true;
    }
    uint8_t* const ring = s.ring;
    const uint16_t mask = s.ringMask;
    const uint16_t size = s.ringSize;
    uint16_t writeIndex = s.writeIndex;
    uint16_t count = s.count;
    do {
        uint8_t c = dos_inportb(rbrPort);
        if (count < size) {
            ring[writeIndex & mask] = c;
            writeIndex++;
            count++;
        }
    } while (--left != 0 && (dos_inportb(lsrPort) & kLsrDr) != 0);
    s.writeIndex = writeIndex;
    s.count = count;
    return true;
}

// The most causes one interrupt serves. A pass takes a few microseconds and
// a byte at 115200 bit/s 87, so a working UART has long said "nothing
// pending" by then; only one whose IIR never clears reaches it.
constexpr uint8_t MaxPasses = 16;

void UartInterrupt(void) {
    // Entered with interrupts disabled, and they stay so until the IRET: an
    // interrupt taken inside would find the ring's place half updated, and
    // a second entry of this line would run on the frames of the first. The
    // longest pass, a full FIFO, keeps the timer and the keyboard waiting
    // some 40 microseconds. The 8259 keeps this line in service until the
    // EOI below.
    const uint16_t iirPort = static_cast<uint16_t>(SerialDriver.basePort + kIir);
    for (uint8_t pass = 0; pass < MaxPasses; ++pass) {
        // With the FIFO on, the top bits are set in every value: the cause is
        // in bits 0-3 alone.
        uint8_t iir = dos_inportb(iirPort);
        if (iir & kIirNoInt) break;
        uint8_t cause = iir & kIirIdMask;
        if (cause == kIirRdi || cause == kIirCti || cause == kIirRlsi) {
            // A receive cause with nothing to read (a 16550 after a break, a
            // time-out with the FIFO already empty): the line status read
            // has cleared a line-status cause, and a read of the receive
            // buffer clears the others.
            if (!UartReceive()) UartIn(kRbr);
        } else if (cause == kIirMsi) {
            UartIn(kMsr);
        } else if (cause != kIirThri) {
            break;  // no UART gives the others
        }
    }
    dos_outportb(kPicCommand, kPicEoi);
}

int16_t UartGetByte(void) {
    SerialState& s = SerialDriver;
    if (!PortIsOpen() || s.count == 0) return -1;

    dos_disable();
    uint8_t c = s.ring[s.readIndex & s.ringMask];
    s.readIndex++;
    s.count--;
    dos_enable();

    if (s.rxThrottled == 1 && s.count <= s.lowWater) {
        s.rxThrottled = 0;
        s.pendingXon = Xon;
    }
    return c;
}

int16_t UartPutByte(int16_t c) {
    SerialState& s = SerialDriver;
    if (!PortIsOpen()) return -1;

    for (;;) {
        uint32_t start = BiosTicks();
        while ((UartIn(kLsr) & kLsrThre) == 0) {
            if (TicksSince(start) >= s.txTimeout) return -1;
            dos_idle();
        }
        // Queued flow-control characters go first, each with a fresh limit.
        if (s.pendingXoff != 0) {
            UartOut(kThr, s.pendingXoff);
            s.pendingXoff = 0;
            continue;
        }
        if (s.pendingXon != 0) {
            UartOut(kThr, s.pendingXon);
            s.pendingXon = 0;
            continue;
        }
        if (s.txHeld == 1) return -1;
        UartOut(kThr, static_cast<uint8_t>(c & 0xFF));
        return 0;
    }
}

uint16_t UartWaiting(void) { return PortIsOpen() ? SerialDriver.count : 0; }

int16_t UartTxBusy(void) {
    if (!PortIsOpen()) return 0;
    return (UartIn(kLsr) & kLsrTemt) == 0 ? 1 : 0;
}

void UartClose(void) {
    SerialState& s = SerialDriver;
    if (!PortIsOpen()) return;

    MaskIrq();
    s.mcrShadow &= static_cast<uint8_t>(~kMcrOut2);
    UartOut(kMcr, s.mcrShadow);
    IoPause();
    UartOut(kLcr, 0x00);
    IoPause();
    UartOut(kIer, 0x00);
    if (s.fifoEnabled && !s.fifoFoundOn) {
        IoPause();
        UartOut(kFcr, 0x00);
    }

    std::free(s.ring);
    s.ring = nullptr;
    dos_setvect(s.irqVector, s.savedVector);
}
