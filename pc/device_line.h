// What a wire to a host serial device keeps whatever the host OS: the line
// settings the UART last programmed, a rate the device refused said once,
// and the characters taken in from the device handed on to the UART at the
// line's pace.
#ifndef PICDL_PC_DEVICE_LINE_H
#define PICDL_PC_DEVICE_LINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "pc/clock.h"
#include "pc/trace.h"
#include "pc/wire.h"

namespace pc {

// Bits a character takes on the line: start, data, parity, stop.
uint32_t CharacterBits(const LineSettings& settings);

class DeviceLine {
public:
    DeviceLine(Clock& clock, Trace* trace) : clock_(clock), trace_(trace) {}
    ~DeviceLine();
    DeviceLine(const DeviceLine&) = delete;
    DeviceLine& operator=(const DeviceLine&) = delete;

    void connect(LineEnd* uart) { uart_ = uart; }
    // The UART programmed settings, which the device took, or refused for
    // error: a refusal is traced each time and said on stderr once per rate,
    // since the driver may program the same rate again and again.
    void programmed(const LineSettings& settings, bool accepted, const std::string& error);
    const LineSettings& settings() const { return settings_; }

    // Characters just taken from the device. They have already crossed a
    // real line at its rate, so each is handed over as soon as the UART has
    // taken the one before.
    void arrived(const uint8_t* data, size_t count);

private:
    void deliverNext(Nanos at);
    void deliver(Nanos at, bool waited);
    Nanos characterTime() const;

    Clock& clock_;
    Trace* trace_;
    LineEnd* uart_ = nullptr;
    LineSettings settings_;
    std::deque<uint8_t> waiting_;  // taken from the device, not yet at the UART
    Clock::EventId delivery_ = 0;  // 0 while no delivery is scheduled
    uint32_t refusedRate_ = 0;     // last refused rate, to say it once
};

}  // namespace pc

#endif
