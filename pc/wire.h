// The serial line between the UART model and whatever is at its far end.
// Only neutral types cross it: the UART never learns what the far end is,
// and host specifics (termios) stay inside the wire that needs them.
#ifndef PICDL_PC_WIRE_H
#define PICDL_PC_WIRE_H

#include <cstddef>
#include <cstdint>

namespace pc {

// Line settings as the UART is programmed: bit rate from the divisor
// (115200 / divisor), framing from the line-control register.
struct LineSettings {
    uint32_t bitRate = 0;   // 0 while the divisor latch was never written
    uint8_t dataBits = 8;   // 5 to 8
    char parity = 'N';      // 'N', 'O', 'E', 'M' (mark), 'S' (space)
    uint8_t stopBits = 1;   // 1 or 2
    bool operator==(const LineSettings&) const = default;
};

// What the line does to a character sent at one rate and received at another:
// it arrives as this byte, with a framing error. The same byte every time, so
// that tests and traces are repeatable. The UART model applies it to what
// reaches it at the wrong rate; a far end on a host line that cannot garble
// by itself (a pty) applies it before it writes.
constexpr uint8_t GarbledAtWrongRate(uint8_t value) { return static_cast<uint8_t>(value ^ 0x5A); }

// The UART side of the line, as the far end sees it.
class LineEnd {
public:
    virtual ~LineEnd() = default;
    // A whole character has arrived at the UART now. senderRate is the rate
    // at which the far end sent it; a rate other than the UART's own turns
    // the character into garbage with a framing error.
    virtual void lineReceive(uint8_t value, uint32_t senderRate) = 0;
    // True while the receive buffer (or FIFO) has room for a character, so
    // a far end whose characters have already crossed a real line can hand
    // over the next one without overrunning it.
    virtual bool receiveReady() const = 0;
};

// The far end, as the UART sees it.
class Wire {
public:
    virtual ~Wire() = default;
    virtual void connect(LineEnd* uart) = 0;
    virtual void lineSettings(const LineSettings& settings) = 0;
    virtual void modemControl(bool dtr, bool rts) = 0;
    // The UART has finished shifting out a character now, at senderRate.
    virtual void send(uint8_t value, uint32_t senderRate) = 0;
    // For wires to host devices: a descriptor the machine's idle wait may
    // sleep on (-1 for none), and a call to move what arrived into the UART.
    virtual int pollDescriptor() const { return -1; }
    virtual void service() {}
    // How many characters the last service() that found any took from the
    // host: many when the far end writes in bursts, one or two when the
    // host hands over characters as a UART port takes them in.
    virtual size_t lastTaken() const { return 0; }
    // A wire whose host device hung up or failed: one line naming the device
    // and the reason; null while the line works. Nothing more will come.
    virtual const char* failure() const { return nullptr; }
    // For wires that hold characters back to keep their spacing: when the
    // last one held is due to leave (0 when none is held).
    virtual uint64_t heldUntil() const { return 0; }
    // Lets what the wire and the host still hold for the line leave,
    // waiting at most limit; called before restoreDevice on the ways out
    // that may wait.
    virtual void finishOutput(uint64_t /*limitNanos*/) {}
    // Puts the host device back as it was found, at once. Called on every way
    // out of the process, fatal signals included: it must be
    // async-signal-safe and must not wait.
    virtual void restoreDevice() {}
};

}  // namespace pc

#endif
