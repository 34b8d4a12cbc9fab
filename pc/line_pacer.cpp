#include "pc/line_pacer.h"

#include <algorithm>

namespace pc {

uint32_t CharacterBits(const LineSettings& settings) {
    return 1u + settings.dataBits + (settings.parity == 'N' ? 0u : 1u) + settings.stopBits;
}

LinePacer::~LinePacer() {
    if (delivery_ != 0) clock_.cancel(delivery_);
    if (writing_ != 0) clock_.cancel(writing_);
}

bool LinePacer::programmed(const LineSettings& settings, bool accepted, const std::string& error) {
    settings_ = settings;
    if (accepted) {
        refusedRate_ = 0;
        return false;
    }
    if (trace_) trace_->note(clock_.now(), error);
    if (settings.bitRate == refusedRate_) return false;
    refusedRate_ = settings.bitRate;
    return true;
}

void LinePacer::arrived(const uint8_t* data, size_t count, Nanos waitingSince) {
    if (count == 0) return;
    const Nanos now = clock_.now();
    // The program was waiting for them since it last sent or was credited.
    if (waitingSince != kNever) {
        const Nanos from = std::max({waitingSince, lastScheduled_, creditedTo_});
        if (now > from) credit_ += now - from;
        creditedTo_ = now;
        // Only what the program sends after the answer: not what is held
        // back now, nor what leaves the UART within a character time, which
        // it was handed before.
        creditFrom_ = now + characterTime();
    }
    waiting_.insert(waiting_.end(), data, data + count);
    deliverNext(clock_.now() + 1);
}

Nanos LinePacer::characterTime() const {
    if (settings_.bitRate == 0) return 0;
    return CharacterBits(settings_) * kSecond / settings_.bitRate;
}

void LinePacer::deliverNext(Nanos at) {
    if (delivery_ != 0 || waiting_.empty()) return;
    // The machine runs this delivery, then the interrupt handler, then the
    // next one.
    delivery_ = clock_.schedule(at, [this, at] { deliver(at, false); });
}

void LinePacer::deliver(Nanos at, bool waited) {
    delivery_ = 0;
    if (!waited && uart_ && !uart_->receiveReady()) {
        // Not read yet: the next character comes a character time later, as
        // it would on the line, and overruns the UART if it is still unread.
        Nanos later = clock_.now() + characterTime();
        delivery_ = clock_.schedule(later, [this, later] { deliver(later, true); });
        return;
    }
    uint8_t value = waiting_.front();
    waiting_.pop_front();
    // The device line has one rate, so the character comes at the UART's
    // own rate; a mismatch on a real line shows up as wrong bytes.
    if (uart_) uart_->lineReceive(value, settings_.bitRate);
    deliverNext(at + 1);
}

void LinePacer::sent(uint8_t value) {
    held_.push_back(Held{value, clock_.dueTime()});
    if (writing_ == 0) writeDue();
}

Nanos LinePacer::dueAt(Nanos scheduled) const {
    Nanos gap = scheduled > lastScheduled_ ? scheduled - lastScheduled_ : 0;
    if (scheduled >= creditFrom_) gap -= std::min(gap, credit_);
    return lastOnLine_ + gap;
}

void LinePacer::write(uint8_t value, Nanos scheduled) {
    write_(value);
    // Timed from when the device took it, which may be a while after the
    // call began (under wine a write is a round trip to its server): the
    // character is on the line by then at the latest.
    // The credit was counted from the character before; it goes with it.
    credit_ = 0;
    creditFrom_ = kNever;
    lastScheduled_ = scheduled;
    lastOnLine_ = clock_.now();
}

void LinePacer::writeDue() {
    writing_ = 0;
    while (!held_.empty()) {
        const Nanos due = dueAt(held_.front().scheduled);
        if (due > clock_.now()) {
            writing_ = clock_.schedule(due, [this] { writeDue(); });
            return;
        }
        const Held next = held_.front();
        held_.pop_front();
        write(next.value, next.scheduled);
    }
}

Nanos LinePacer::heldUntil() const {
    return held_.empty() ? 0 : std::max<Nanos>(dueAt(held_.back().scheduled), 1);
}

void LinePacer::flush() {
    if (writing_ != 0) clock_.cancel(writing_);
    writing_ = 0;
    while (!held_.empty()) {
        const Held next = held_.front();
        held_.pop_front();
        write(next.value, next.scheduled);
    }
}

}  // namespace pc
