// The 8250 UART driver: line setup from a PortConfig, the interrupt handler
// that fills the receive ring, XON/XOFF flow control, and the five PortOps
// operations. The port is open while SerialDriver.ring is allocated.
#include <cstdlib>

#include "serial/serial.h"
#include "serial/uart_names.h"

const PortConfig DefaultPortConfig = {19200, 16384, 0, kLcr8N1};

PortOps SerialOps;
SerialState SerialDriver;
uint32_t lastBitRate;

namespace {

bool PortIsOpen(void) { return SerialDriver.ring != nullptr; }

void UartOut(uint16_t reg, uint8_t value) { dos_outportb(SerialDriver.basePort + reg, value); }

uint8_t UartIn(uint16_t reg) { return dos_inportb(SerialDriver.basePort + reg); }

uint8_t VectorOf(uint16_t basePort) { return basePort == kIrq4BasePort ? kIrq4Vector : kIrq3Vector; }

uint8_t MaskBitOf(uint16_t basePort) { return basePort == kIrq4BasePort ? kIrq4MaskBit : kIrq3MaskBit; }

void MaskIrq(void) {
    dos_disable();
    dos_outportb(kPicMask, dos_inportb(kPicMask) | SerialDriver.irqMaskBit);
    dos_enable();
}

void UnmaskIrq(void) {
    dos_disable();
    dos_outportb(kPicMask, dos_inportb(kPicMask) & static_cast<uint8_t>(~SerialDriver.irqMaskBit));
    dos_enable();
}

// A ring of no bytes is no ring: the DOS C library's malloc(0) gives none.
uint8_t* AllocateRing(uint16_t size) {
    if (size == 0) return nullptr;
    return static_cast<uint8_t*>(std::malloc(size));
}

}  // namespace

// The I/O recovery pause between register accesses: a call and nothing else.
__attribute__((noinline)) void IoPause(void) { asm volatile(""); }

int16_t SerialInit(const PortConfig* config) {
    SerialOps.getByte = UartGetByte;
    SerialOps.putByte = UartPutByte;
    SerialOps.close = UartClose;
    SerialOps.waiting = UartWaiting;
    SerialOps.txBusy = UartTxBusy;

    // No port wired at the BIOS entry: there is no register to program, and
    // none may be derived from 0.
    uint16_t basePort = dos_peek(kBiosSegment, kBiosDriverPort);
    if (basePort == 0) return -1;

    // Allocated before any field changes, so that a re-initialisation that
    // fails leaves the open port running on its earlier ring and settings.
    uint8_t* ring = AllocateRing(config->ringSize);
    if (ring == nullptr) return -1;

    bool reopening = PortIsOpen();
    if (reopening) {
        // The handler must not store into the ring while it is replaced.
        MaskIrq();
        std::free(SerialDriver.ring);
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

    s.basePort = basePort;
    s.txTimeout = 18;
    s.txHeld = 0;
    s.rxThrottled = 0;
    s.flowControl = config->flowControl;
    s.pendingXon = 0;
    s.pendingXoff = 0;
    s.irqMaskBit = MaskBitOf(basePort);

    UartOut(kUartMcr, 0x00);
    IoPause();
    UartOut(kUartLcr, 0x00);
    IoPause();
    UartOut(kUartIer, 0x00);
    IoPause();

    // On a re-initialisation the vector already holds UartInterrupt; the
    // handler saved at the first one is what the close must put back.
    uint8_t vector = VectorOf(basePort);
    if (!reopening) s.savedVector = dos_getvect(vector);
    dos_setvect(vector, UartInterrupt);

    UartSetBaud(config->bitRate);

    UartOut(kUartLcr, config->lineControl);
    IoPause();
    s.ierShadow = kIerRxData;
    UartOut(kUartIer, s.ierShadow);
    IoPause();
    s.mcrShadow = kMcrDtr | kMcrRts | kMcrOut2;
    UartOut(kUartMcr, s.mcrShadow);

    UnmaskIrq();
    return 0;
}

void UartSetBaud(uint32_t bitRate) {
    if (bitRate == 0) bitRate = lastBitRate;
    if (bitRate == 0) return;
    lastBitRate = bitRate;
    uint16_t divisor = static_cast<uint16_t>(kUartBaseRate / bitRate);

    dos_disable();
    UartOut(kUartLcr, UartIn(kUartLcr) | kLcrDlab);
    IoPause();
    UartOut(kUartDlm, static_cast<uint8_t>(divisor >> 8));
    IoPause();
    UartOut(kUartDll, static_cast<uint8_t>(divisor & 0xFF));
    IoPause();
    UartOut(kUartLcr, UartIn(kUartLcr) & static_cast<uint8_t>(~kLcrDlab));
    dos_enable();
    IoPause();
}

void UartInterrupt(void) {
    // Entered with interrupts disabled; the timer and keyboard may interrupt
    // the rest. The 8259 keeps this line in service until the EOI below.
    dos_enable();
    for (;;) {
        uint8_t iir = UartIn(kUartIir);
        if (iir > kIirLineStatus) break;
        if (iir == kIirModemStatus) {
            UartIn(kUartMsr);
        } else if (iir == kIirRxData || iir == kIirLineStatus) {
            UartReceive();
        } else if (iir != kIirTxEmpty) {
            break;  // 1, 3, 5: nothing pending
        }
    }
    dos_disable();
    dos_outportb(kPicCommand, kPicEoi);
}

void UartReceive(void) {
    SerialState& s = SerialDriver;
    uint8_t lsr = UartIn(kUartLsr);
    uint8_t c = UartIn(kUartRbr);

    // A byte with a line error is data, never a flow-control character.
    if ((lsr & kLsrErrors) == 0 && s.flowControl != 0) {
        if (c == kXoff) {
            s.txHeld = 1;
            return;
        }
        if (c == kXon) {
            s.txHeld = 0;
            return;
        }
    }

    if (s.count < s.ringSize) {
        s.ring[s.writeIndex & s.ringMask] = c;
        s.writeIndex++;
        s.count++;
    }

    // XOFF once at highWater; from xoffRepeatLevel on, after every byte in
    // case the far end missed it.
    if (s.flowControl != 0 && s.count >= s.highWater) {
        if (s.rxThrottled == 0 || s.count >= s.xoffRepeatLevel) {
            s.rxThrottled = 1;
            s.pendingXoff = kXoff;
        }
    }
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
        s.pendingXon = kXon;
    }
    return c;
}

int16_t UartPutByte(int16_t c) {
    SerialState& s = SerialDriver;
    if (!PortIsOpen()) return -1;

    for (;;) {
        uint32_t start = BiosTicks();
        while ((UartIn(kUartLsr) & kLsrThre) == 0) {
            if (TicksSince(start) >= s.txTimeout) return -1;
            dos_idle();
        }
        // Queued flow-control characters go first, each with a fresh limit.
        if (s.pendingXoff != 0) {
            UartOut(kUartThr, s.pendingXoff);
            s.pendingXoff = 0;
            continue;
        }
        if (s.pendingXon != 0) {
            UartOut(kUartThr, s.pendingXon);
            s.pendingXon = 0;
            continue;
        }
        if (s.txHeld == 1) return -1;
        UartOut(kUartThr, static_cast<uint8_t>(c & 0xFF));
        return 0;
    }
}

uint16_t UartWaiting(void) { return PortIsOpen() ? SerialDriver.count : 0; }

int16_t UartTxBusy(void) {
    if (!PortIsOpen()) return 0;
    return (UartIn(kUartLsr) & kLsrTemt) == 0 ? 1 : 0;
}

void UartClose(void) {
    SerialState& s = SerialDriver;
    if (!PortIsOpen()) return;

    MaskIrq();
    s.mcrShadow &= static_cast<uint8_t>(~kMcrOut2);
    UartOut(kUartMcr, s.mcrShadow);
    IoPause();
    UartOut(kUartLcr, 0x00);
    IoPause();
    UartOut(kUartIer, 0x00);

    std::free(s.ring);
    s.ring = nullptr;
    dos_setvect(VectorOf(s.basePort), s.savedVector);
}
