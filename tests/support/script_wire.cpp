/*
 * Records what the UART sends and turns bytes meant for it into clock events. Each queued byte
 * keeps its event id in pending_ until it lands or is cancelled, so the destructor can withdraw
 * events that would otherwise call into a destroyed object. Replies start at the clock's present
 * time and use the bit rate last given to lineSettings.
 */
#include "tests/support/script_wire.h"

#include <algorithm>
#include <memory>

namespace pc {

ScriptWire::~ScriptWire() { cancelPending(); }

void ScriptWire::lineSettings(const LineSettings& settings) {
    settings_ = settings;
    history_.push_back(settings);
}

void ScriptWire::modemControl(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
}

void ScriptWire::send(uint8_t value, uint32_t senderRate) {
    sent_.push_back(Byte{clock_.now(), value, senderRate});
    if (onSend) onSend(sent_.back());
}

void ScriptWire::arrive(Nanos at, uint8_t value, uint32_t rate) {
    // The id is known only after scheduling, so the event finds itself by a
    // shared slot.
    auto id = std::make_shared<Clock::EventId>(0);
    *id = clock_.schedule(at, [this, id, value, rate] {
        pending_.erase(std::find(pending_.begin(), pending_.end(), *id));
        if (uart_) uart_->lineReceive(value, rate);
    });
    pending_.push_back(*id);
}

Nanos ScriptWire::arrive(Nanos start, const std::vector<uint8_t>& bytes, uint32_t rate) {
    Nanos at = start;
    for (uint8_t value : bytes) {
        // Time advances before the byte is queued: from start 0 at 1000 bits per second, bytes
        // land at kSecond / 100, then 2 * kSecond / 100.
        at += characterTime(rate);
        arrive(at, value, rate);
    }
    return at;
}

Nanos ScriptWire::reply(const std::vector<uint8_t>& bytes) {
    return arrive(clock_.now(), bytes, settings_.bitRate);
}

void ScriptWire::cancelPending() {
    for (Clock::EventId id : pending_) clock_.cancel(id);
    pending_.clear();
}

std::vector<uint8_t> ScriptWire::sentBytes() const {
    std::vector<uint8_t> bytes;
    for (const Byte& byte : sent_) bytes.push_back(byte.value);
    return bytes;
}

}  // namespace pc
