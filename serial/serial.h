// The serial driver: the 8250 or 16550A UART with its interrupt-driven receive ring,
// and on top of it the port I/O layer with blocking reads and writes.
#ifndef PICDL_SERIAL_SERIAL_H
#define PICDL_SERIAL_SERIAL_H

#include <cstdint>

#include "seam/dos.h"

// ---- UART driver and receive ring ----

struct PortConfig {
    uint32_t bitRate;     // bit/s; 0 keeps the rate set last
    uint16_t ringSize;    // power of two
    int16_t flowControl;  // 0 off, otherwise XON/XOFF both ways
    uint8_t lineControl;  // written to the line-control register as it is
};

// The port's setting from the open on: 19200 bit/s, a 16384-byte ring, no
// flow control, 8 data bits, no parity, 1 stop bit.
inline constexpr PortConfig DefaultPortConfig = {
    .bitRate = 19200, .ringSize = 16384, .flowControl = 0, .lineControl = 3};

struct PortOps {
    int16_t (*getByte)(void);
    int16_t (*putByte)(int16_t c);
    void (*close)(void);
    uint16_t (*waiting)(void);
    int16_t (*txBusy)(void);
};

struct SerialState {
    DosIsr savedVector;
    uint8_t* ring;
    uint16_t ringSize;
    uint16_t ringMask;
    uint16_t xoffRepeatLevel;
    uint16_t readIndex;
    uint16_t writeIndex;
    uint16_t count;
    uint16_t lowWater;
    uint16_t highWater;
    uint16_t basePort;
    uint16_t txTimeout;
    int16_t txHeld;
    int16_t rxThrottled;
    int16_t flowControl;
    uint8_t pendingXon;
    uint8_t pendingXoff;
    uint8_t mcrShadow;
    uint8_t ierShadow;
    uint8_t irqMaskBit;
    uint8_t irqVector;    // the vector of the UART's line
    uint8_t fifoEnabled;  // 1 while the UART's receive FIFO is on (a 16550A)
    uint8_t fifoFoundOn;  // 1 when the FIFO was on before the first SerialInit
};

extern PortOps SerialOps;       // the open port's operations
extern SerialState SerialDriver;  // the one driver state
extern uint32_t lastBitRate;    // the rate set last; survives re-initialisation

int16_t SerialInit(const PortConfig* config);

int16_t UartGetByte(void);
int16_t UartPutByte(int16_t c);
void UartClose(void);
uint16_t UartWaiting(void);
int16_t UartTxBusy(void);

void UartInterrupt(void);
void UartSetBaud(uint32_t bitRate);
void IoPause(void);

// ---- Port I/O layer ----

extern uint8_t* PortBuffers[3];
// The size of each port buffer: 2560 at start, or the largest request it
// served, which may be as large as a read request (a dropped packet of up
// to 65535 bytes and its checksum, say). One each: a buffer made at one
// size never serves a request sized by another's.
extern int32_t PortBufferCapacity[3];
extern int16_t ReadAbort;

int16_t SerialOpen(uint16_t unused);
void SerialClose(uint16_t port);
int16_t SerialWrite(uint16_t port, const uint8_t* buffer, uint16_t n);
int16_t SerialRead(uint16_t port, uint8_t* buffer, uint16_t n);
void SerialWriteAll(uint16_t port, const uint8_t* buffer, int32_t n);
uint8_t* SerialReadExact(uint16_t port, uint8_t* buffer, int32_t n);
uint8_t* SerialReadTimed(uint16_t port, uint8_t* buffer, int32_t* count, int32_t timeout);
void Pause(uint16_t n);
void SerialBreakHandler(int sig);

#endif
