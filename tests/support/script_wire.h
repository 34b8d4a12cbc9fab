// A scripted far end for tests: records every byte the UART sends, with its
// time and rate, and delivers queued bytes to the UART at given times and
// rates. onSend lets a test answer what it is sent.
#ifndef PICDL_TESTS_SUPPORT_SCRIPT_WIRE_H
#define PICDL_TESTS_SUPPORT_SCRIPT_WIRE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/clock.h"
#include "pc/wire.h"

namespace pc {

class ScriptWire : public Wire {
public:
    struct Byte {
        Nanos at;
        uint8_t value;
        uint32_t rate;
    };

    explicit ScriptWire(Clock& clock) : clock_(clock) {}
    ~ScriptWire() override;

    // Wire
    void connect(WireEnd* uart) override { uart_ = uart; }
    void lineSettings(const LineSettings& settings) override;
    void modemControl(bool dtr, bool rts) override;
    void send(uint8_t value, uint32_t senderRate) override;

    // One byte reaching the UART at time at, sent at rate.
    void arrive(Nanos at, uint8_t value, uint32_t rate);
    // Bytes back to back from start on, one character time (10 bits) each
    // at rate; the first completes at start + one character time. Returns
    // when the last one has arrived.
    Nanos arrive(Nanos start, const std::vector<uint8_t>& bytes, uint32_t rate);
    // The same, starting now, at the rate the UART is set to.
    Nanos reply(const std::vector<uint8_t>& bytes);
    // Drops every byte queued but not yet arrived.
    void cancelPending();
    size_t pendingCount() const { return pending_.size(); }

    const std::vector<Byte>& sent() const { return sent_; }
    std::vector<uint8_t> sentBytes() const;
    void clearSent() { sent_.clear(); }

    const LineSettings& settings() const { return settings_; }
    const std::vector<LineSettings>& settingsHistory() const { return history_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }

    // Called after each byte the UART sends is recorded.
    std::function<void(const Byte&)> onSend;

    static Nanos characterTime(uint32_t rate) { return rate ? 10 * kSecond / rate : kNever; }

private:
    Clock& clock_;
    WireEnd* uart_ = nullptr;
    std::vector<Byte> sent_;
    std::vector<Clock::EventId> pending_;
    LineSettings settings_{};
    std::vector<LineSettings> history_;
    bool dtr_ = false, rts_ = false;
};

}  // namespace pc

#endif
