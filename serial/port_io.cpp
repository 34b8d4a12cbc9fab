// The port I/O layer: opening and closing the port, blocking writes with the
// keyboard abort, blocking and timed reads into caller or per-port buffers,
// and the step pause. Everything goes through SerialOps.
#include <cstdlib>
#include <cstring>

#include "serial/serial.h"
#include "seam/pc_hardware.h"
#include "serial/ticks.h"

uint8_t* PortBuffers[3];
int32_t PortBufferCapacity[3] = {2560, 2560, 2560};
int16_t ReadAbort;

constexpr int ExitInterrupted = 2;  // Ctrl-C: the signal's number
constexpr int KeyCtrlZ = 26;  // end of input at the keyboard
constexpr int32_t BlockLimit = 32767;  // a block's result is signed 16-bit
constexpr uint16_t PortBufferCount = sizeof PortBuffers / sizeof PortBuffers[0];

// "受信ﾊﾞｯﾌｧ が獲得できません." in yellow, as code page 932 bytes.
const uint8_t OpenFailedMessage[] = {
    0x1B, 0x5B, 0x33, 0x33, 0x6D, 0x8E, 0xF3, 0x90, 0x4D, 0xCA, 0xDE, 0xAF, 0xCC,
    0xA7, 0x20, 0x82, 0xAA, 0x8A, 0x6C, 0x93, 0xBE, 0x82, 0xC5, 0x82, 0xAB, 0x82,
    0xDC, 0x82, 0xB9, 0x82, 0xF1, 0x2E, 0x1B, 0x5B, 0x6D, 0x0A};

// The silence limit of the timed read in progress. SerialRead's byte wait
// ends the block when no byte has come for silenceLimit ticks.
struct TimedRead {
    bool active;
    uint32_t silenceLimit;  // ticks
    uint32_t lastByteAt;    // BIOS tick count
};
static TimedRead timedRead;

// Clears the timed read however SerialReadTimed is left, so that a later
// untimed read waits without a limit again.
struct TimedReadScope {
    explicit TimedReadScope(int32_t seconds) {
        int64_t s = seconds < 0 ? 0 : seconds;
        // Rounded up, plus the tick that was already under way at the start,
        // so the read never ends before the full time has passed.
        int64_t ticks = (s * kTicksPerDay + SecondsPerDay - 1) / SecondsPerDay + 1;
        timedRead.silenceLimit = static_cast<uint32_t>(ticks > UINT32_MAX ? UINT32_MAX : ticks);
        timedRead.lastByteAt = BiosTicks();
        timedRead.active = true;
    }
    ~TimedReadScope() { timedRead.active = false; }
};

// The layer's own messages go straight to standard error.
static void WriteErr(const char* text) { dos_write(DOS_STDERR, text, std::strlen(text)); }

static void CheckKeyboard(uint16_t port) {
    if (!dos_kbhit()) return;
    if (dos_getch() == KeyCtrlZ) {
        SerialClose(port);
        dos_abort();
    }
}

// The caller's buffer, or the port buffer made large enough for n bytes;
// none if that buffer cannot be had.
static uint8_t* ReadPlace(uint16_t port, uint8_t* buffer, int32_t n) {
    if (buffer != nullptr) return buffer;
    if (port >= PortBufferCount) return nullptr;
    uint8_t*& held = PortBuffers[port];
    int32_t& capacity = PortBufferCapacity[port];
    if (n > capacity) {
        void* grown = std::realloc(held, static_cast<size_t>(n));
        if (grown == nullptr) return nullptr;
        held = static_cast<uint8_t*>(grown);
        capacity = n;
    } else if (held == nullptr) {
        held = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    }
    return held;
}

void SerialBreakHandler(int) {
    if (SerialOps.close != nullptr) SerialOps.close();
    dos_exit(ExitInterrupted);
}

// The argument is the one the run sequence has always passed (1); the driver
// works on its one UART whatever it is, so it is kept and not used.
int16_t SerialOpen(uint16_t) {
    dos_signal(DOS_SIGINT, SerialBreakHandler);
    if (SerialInit(&DefaultPortConfig) != 0) {
        dos_write(DOS_STDERR, OpenFailedMessage, sizeof OpenFailedMessage);
        return 1;
    }
    return 0;
}

void SerialClose(uint16_t) { SerialOps.close(); }

int16_t SerialWrite(uint16_t port, const uint8_t* buffer, uint16_t n) {
    // The UART at this port index's BIOS entry is polled for readiness; an
    // entry of 0 names no UART, and the poll is skipped.
    uint16_t readyPort = dos_peek(kBiosSegment, static_cast<uint16_t>(kBiosSerialTable + 2 * port));
    for (uint16_t i = 0; i < n; i++) {
        if (readyPort != 0) {
            for (;;) {
                uint8_t lsr = dos_inportb(readyPort + kLsr);
                CheckKeyboard(port);
                if (lsr & kLsrThre) break;
                dos_idle();
            }
        } else {
            CheckKeyboard(port);
        }
        dos_delay(2);
        // A refused byte ends the write, and the count says how far it got.
        if (SerialOps.putByte(buffer[i]) != 0) return static_cast<int16_t>(i);
    }
    return static_cast<int16_t>(n);
}

int16_t SerialRead(uint16_t, uint8_t* buffer, uint16_t n) {
    for (uint16_t i = 0; i < n; i++) {
        int16_t c;
        while ((c = SerialOps.getByte()) < 0) {
            if (timedRead.active && TicksSince(timedRead.lastByteAt) >= timedRead.silenceLimit) {
                ReadAbort = 1;
                return static_cast<int16_t>(i);
            }
            // Deliberately a DOS call, where Ctrl-C is noticed: a wait for a
            // camera that may never answer (the wake loop wakes it for as
            // long as it takes) must leave the user a way out.
            dos_idle();
        }
        buffer[i] = static_cast<uint8_t>(c);
        if (timedRead.active) timedRead.lastByteAt = BiosTicks();
    }
    return static_cast<int16_t>(n);
}

void SerialWriteAll(uint16_t port, const uint8_t* buffer, int32_t n) {
    int16_t written = SerialWrite(port, buffer, static_cast<uint16_t>(n));
    if (static_cast<int32_t>(written) < n) {
        WriteErr("Cannot write enough !\n");
        Pause(2);
    }
}

uint8_t* SerialReadExact(uint16_t port, uint8_t* buffer, int32_t n) {
    uint8_t* p = ReadPlace(port, buffer, n);
    if (p == nullptr) return nullptr;
    int32_t remaining = n;
    while (remaining > 0) {
        int32_t block = remaining < BlockLimit ? remaining : BlockLimit;
        // SerialRead never fails: it stores every byte it is asked for.
        remaining -= SerialRead(port, p + (n - remaining), static_cast<uint16_t>(block));
    }
    return p;
}

uint8_t* SerialReadTimed(uint16_t port, uint8_t* buffer, int32_t* count, int32_t timeout) {
    int32_t n = *count;
    uint8_t* p = ReadPlace(port, buffer, n);
    if (p == nullptr) return nullptr;

    ReadAbort = 0;
    TimedReadScope scope(timeout);
    int32_t remaining = n;
    while (remaining > 0) {
        int32_t block = remaining < BlockLimit ? remaining : BlockLimit;
        // SerialRead never fails; a silence ends its block early, with the
        // bytes it stored counted and ReadAbort set.
        remaining -= SerialRead(port, p + (n - remaining), static_cast<uint16_t>(block));
        if (ReadAbort != 0) {
            *count = n - remaining;
            break;
        }
    }
    return p;
}

void Pause(uint16_t n) {
    uint16_t ms = static_cast<uint16_t>(n * 10);
    if (ms != 0) dos_delay(ms);
}
