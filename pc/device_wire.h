// The UART's line to a host serial device, whatever the host: bytes the UART
// sends go to the device, bytes that arrive are handed to the UART as it
// takes them (pc/line_pacer.h), so that a burst the host delivered at once
// does not overrun the UART. The host's part is a SerialDevice (pc/host.h).
// The run loop polls it as an input source.
#ifndef PICDL_PC_DEVICE_WIRE_H
#define PICDL_PC_DEVICE_WIRE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/input_source.h"
#include "pc/line_pacer.h"
#include "pc/trace.h"
#include "pc/wire.h"

namespace pc {

class DeviceWire : public Wire, public InputSource {
public:
    // The trace, when given, gets the wire's notes (a speed the host cannot
    // set, a character lost, a line error); the UART traces the bytes.
    DeviceWire(std::unique_ptr<SerialDevice> device, Clock& clock, Trace* trace = nullptr);

    void connect(WireEnd* uart) override { pacer_.connect(uart); }
    void lineSettings(const LineSettings& settings) override;
    void modemControl(bool dtr, bool rts) override { device_->setModemLines(dtr, rts); }
    // Held back as the line's spacing needs (LinePacer::sent).
    void send(uint8_t value, uint32_t) override { pacer_.sent(value); }
    InputSource* input() override { return this; }

    // What a wait for input may sleep on; -1 once the device failed.
    WaitHandle waitHandle() const override { return failure_.empty() ? device_->waitHandle() : WaitHandle(); }
    // Moves what arrived into the UART, at the line's pace. waitingSince:
    // when the program began the wait for input that this service is part
    // of, kNever outside such a wait (LinePacer::arrived).
    void service(Nanos waitingSince = kNever);
    void poll(Nanos waitingSince) override { service(waitingSince); }
    // A far end that the host hands over a character or a few at a time (a
    // serial driver that passes on each character) is looked at every few
    // character times rather than at each character. One that writes in
    // bursts is looked at as soon as the next comes: the next burst may be
    // shorter than the last (the end of a packet), and a timed look would
    // see it late.
    Nanos batchAfterInput() const override;
    // The device and the reason once it went away or failed.
    const char* failure() const override { return failure_.empty() ? nullptr : failure_.c_str(); }
    // The last character held back to keep the spacing.
    Nanos heldUntil() const override { return pacer_.heldUntil(); }
    // Lets what the wire and the host still hold for the line leave; called
    // before restore on the ways out that may wait.
    void finishOutput(Nanos limit) override;
    // Puts the device back as it was found. Called on every way out of the
    // process, fatal signals included: async-signal-safe, no wait.
    void restore() override { device_->restore(); }
    // A rate the device refused, said once in the console's order of text.
    std::string takeNotice() override { return std::move(notice_); }

    SerialDevice& device() { return *device_; }

private:
    // Writes one character to the device, when the line's spacing lets it go.
    void write(uint8_t value);
    void fail(const std::string& reason);

    std::unique_ptr<SerialDevice> device_;
    Clock& clock_;
    Trace* trace_;
    LinePacer pacer_;
    std::vector<uint8_t> arrived_;  // kept to spare an allocation a service
    // How many characters the last service that found any took: many when
    // the far end writes in bursts, one or two when the host hands over
    // characters as a UART port takes them in.
    size_t taken_ = 0;
    // A look at a stream comes at least every 10 ms, which is all a
    // program's turnaround can spare at slow rates, and at most every 8
    // character times.
    static constexpr size_t kStreamBatch = 8;  // characters
    static constexpr Nanos kStreamBatchLimit = 10 * kMilli;
    std::string notice_;            // a line for the user, not yet taken
    std::string failure_;           // why the device went away, once it did
};

}  // namespace pc

#endif
