// The UART's line to a host serial device, whatever the host: bytes the UART
// sends go to the device, bytes that arrive are handed to the UART as it
// takes them (pc/device_line.h), so that a burst the host delivered at once
// does not overrun the UART. The host's part is a SerialDevice (pc/host.h).
#ifndef PICDL_PC_DEVICE_WIRE_H
#define PICDL_PC_DEVICE_WIRE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/device_line.h"
#include "pc/host.h"
#include "pc/trace.h"
#include "pc/wire.h"

namespace pc {

class DeviceWire : public Wire {
public:
    // The trace, when given, gets the wire's notes (a speed the host cannot
    // set, a character lost, a line error); the UART traces the bytes.
    DeviceWire(std::unique_ptr<SerialDevice> device, Clock& clock, Trace* trace = nullptr);

    void connect(LineEnd* uart) override { line_.connect(uart); }
    void lineSettings(const LineSettings& settings) override;
    void modemControl(bool dtr, bool rts) override { device_->setModemLines(dtr, rts); }
    // Held back as the line's spacing needs (DeviceLine::sent).
    void send(uint8_t value, uint32_t) override { line_.sent(value); }
    DeviceWire* hostDevice() override { return this; }

    // What the machine's idle wait may sleep on; -1 once the device failed.
    int waitHandle() const { return failure_.empty() ? device_->waitHandle() : -1; }
    // Moves what arrived into the UART, at the line's pace. waitingSince:
    // when the program began the wait for input that this service is part
    // of, kNever outside such a wait (DeviceLine::arrived).
    void service(Nanos waitingSince = kNever);
    // How many characters the last service() that found any took from the
    // host: many when the far end writes in bursts, one or two when the
    // host hands over characters as a UART port takes them in.
    size_t lastTaken() const { return taken_; }
    // One line naming the device and the reason once it went away or
    // failed; null while the line works. Nothing more will come.
    const char* failure() const { return failure_.empty() ? nullptr : failure_.c_str(); }
    // When the last character held back to keep the spacing is due to
    // leave; 0 when none is held.
    Nanos heldUntil() const { return line_.heldUntil(); }
    // Lets what the wire and the host still hold for the line leave,
    // waiting at most limit; called before restoreDevice on the ways out
    // that may wait.
    void finishOutput(Nanos limit);
    // Puts the device back as it was found, at once. Called on every way out
    // of the process, fatal signals included: async-signal-safe, no wait.
    void restoreDevice() { device_->restore(); }

    SerialDevice& device() { return *device_; }
    // Where a rate the device refused is said, in the order of the rest of
    // the console's text (the machine's console, once connected); with none
    // it is only traced.
    void messagesTo(Console* console) { console_ = console; }

private:
    // Writes one character to the device, when the line's spacing lets it go.
    void write(uint8_t value);
    void fail(const std::string& reason);

    std::unique_ptr<SerialDevice> device_;
    Clock& clock_;
    Trace* trace_;
    DeviceLine line_;
    Console* console_ = nullptr;
    std::vector<uint8_t> arrived_;  // kept to spare an allocation a service
    size_t taken_ = 0;              // by the last service() that found any
    std::string failure_;           // why the device went away, once it did
};

}  // namespace pc

#endif
