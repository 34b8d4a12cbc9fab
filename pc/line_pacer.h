// What a wire to a host serial device keeps whatever the host OS: the line
// settings the UART last programmed, a rate the device refused said once,
// the characters taken in from the device handed on to the UART at the
// line's pace, and the characters the UART sent handed to the device with
// the spacing the machine's schedule gave them.
#ifndef PICDL_PC_LINE_PACER_H
#define PICDL_PC_LINE_PACER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "pc/clock.h"
#include "pc/trace.h"
#include "pc/wire.h"

namespace pc {

// Bits a character takes on the line: start, data, parity, stop.
uint32_t CharacterBits(const LineSettings& settings);

class LinePacer {
public:
    // write hands one character to the device.
    LinePacer(Clock& clock, Trace* trace, std::function<void(uint8_t)> write)
        : clock_(clock), trace_(trace), write_(std::move(write)) {}
    ~LinePacer();
    LinePacer(const LinePacer&) = delete;
    LinePacer& operator=(const LinePacer&) = delete;

    void connect(WireEnd* uart) { uart_ = uart; }
    // The UART programmed settings, which the device took, or refused for
    // error: a refusal is traced each time. True when it is to be said, once
    // per rate, since the driver may program the same rate again and again.
    bool programmed(const LineSettings& settings, bool accepted, const std::string& error);
    const LineSettings& settings() const { return settings_; }
    // A character's time on the line at the settings; 0 while no rate is set.
    Nanos characterTime() const;

    // Characters just taken from the device. They have already crossed a
    // real line at its rate, so each is handed over as soon as the UART has
    // taken the one before. waitingSince: when the program began the wait
    // for input these end, kNever when it is not waiting for input (it is
    // pausing, or running).
    void arrived(const uint8_t* data, size_t count, Nanos waitingSince = kNever);

    // The UART has shifted out a character. The device gets it no sooner
    // after the last thing on the line than the machine's schedule put
    // between them: the character written before it, or a character taken
    // in from the device after that one. A late host wake-up shifts what
    // follows; it never closes a gap the program timed, and the time lost is
    // never made up, whether or not the far end has spoken since: a pause
    // the program began at its own character is whole from when that
    // character really left. What the program spent waiting for the far end
    // to answer is no gap it made, though: an answer that comes late
    // because the program's character went late keeps the program waiting
    // longer by as much. That wait is taken off the gap of the characters
    // it sends after the answer, so the lag does not pile up over a run.
    void sent(uint8_t value);
    // When the last character held back is due at the device; 0 when none
    // is held.
    Nanos heldUntil() const;
    // Hands every character held back to the device at once: the run ends.
    void flush();

private:
    void deliverNext(Nanos at);
    void deliver(Nanos at, bool waited);
    // Writes the held characters that are due, and schedules the next.
    void writeDue();
    Nanos dueAt(Nanos scheduled) const;
    void write(uint8_t value, Nanos scheduled);

    Clock& clock_;
    Trace* trace_;
    WireEnd* uart_ = nullptr;
    LineSettings settings_;
    std::deque<uint8_t> waiting_;  // taken from the device, not yet at the UART
    Clock::EventId delivery_ = 0;  // 0 while no delivery is scheduled
    uint32_t refusedRate_ = 0;     // last refused rate, to say it once

    std::function<void(uint8_t)> write_;
    struct Held {
        uint8_t value;
        Nanos scheduled;  // when the machine's schedule had it leave the UART
    };
    std::deque<Held> held_;        // sent by the UART, not yet at the device
    Clock::EventId writing_ = 0;   // 0 while no write is scheduled
    // The last thing on the line: when the schedule had it, and when it was
    // really there.
    Nanos lastScheduled_ = 0;
    Nanos lastOnLine_ = 0;
    // The program's waits for the far end's answers since then, taken off
    // the gap of the characters it sends from creditFrom_ on; creditedTo_:
    // how far its waiting is counted.
    Nanos credit_ = 0;
    Nanos creditFrom_ = kNever;
    Nanos creditedTo_ = 0;
};

}  // namespace pc

#endif
