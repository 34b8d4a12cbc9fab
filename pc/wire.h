// The wire between the UART model and whatever is at its far end: the
// object that carries the serial line. "Wire" is always that object; "line"
// is the serial line itself, its settings (LineSettings) and its rate.
// Only neutral types cross it: the UART never learns what the far end is,
// and host specifics (termios) stay inside the wire that needs them.
#ifndef PICDL_PC_WIRE_H
#define PICDL_PC_WIRE_H

#include <cstddef>
#include <cstdint>

namespace pc {

class InputSource;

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

// The UART's end of the wire, as the far end sees it.
class WireEnd {
public:
    virtual ~WireEnd() = default;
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
    virtual void connect(WireEnd* uart) = 0;
    virtual void lineSettings(const LineSettings& settings) = 0;
    virtual void modemControl(bool dtr, bool rts) = 0;
    // The UART has finished shifting out a character now, at senderRate.
    virtual void send(uint8_t value, uint32_t senderRate) = 0;
    // A far end outside the machine's clock (a host device), as the input
    // source the run loop polls and puts back; null for a far end on the
    // machine's clock.
    virtual InputSource* input() { return nullptr; }
};

}  // namespace pc

#endif
