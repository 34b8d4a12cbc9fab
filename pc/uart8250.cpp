#include "pc/uart8250.h"

namespace pc {

Uart8250::Uart8250(Clock& clock, Trace* trace, std::function<void(bool)> irqLine, UartChip chip)
    : clock_(clock), trace_(trace), irqLine_(std::move(irqLine)), chip_(chip) {}

Uart8250::~Uart8250() {
    if (shifting_) clock_.cancel(shiftEvent_);
    if (timeoutEvent_) clock_.cancel(timeoutEvent_);
}

void Uart8250::attach(Wire* wire) {
    wire_ = wire;
    toldAny_ = false;
    toldModem_ = false;
    notifyLine();
}

uint32_t Uart8250::bitRate() const { return divisor_ ? kUartBaseRate / divisor_ : 0; }

LineSettings Uart8250::settings() const {
    LineSettings s;
    s.bitRate = bitRate();
    s.dataBits = static_cast<uint8_t>(5 + (lcr_ & kLcrWlenMask));
    if (!(lcr_ & kLcrParity))
        s.parity = 'N';
    else if (lcr_ & kLcrSpar)
        s.parity = (lcr_ & kLcrEpar) ? 'S' : 'M';
    else
        s.parity = (lcr_ & kLcrEpar) ? 'E' : 'O';
    s.stopBits = (lcr_ & kLcrStop) ? 2 : 1;
    return s;
}

Nanos Uart8250::characterTime() const {
    // In half bits, for the 1.5 stop bits of a 5-bit word with two stop bits.
    uint64_t dataBits = 5 + (lcr_ & kLcrWlenMask);
    uint64_t halfBits = 2 * (1 + dataBits + ((lcr_ & kLcrParity) ? 1 : 0));
    halfBits += (lcr_ & kLcrStop) ? (dataBits == 5 ? 3 : 4) : 2;
    // A divisor of 0 divides by 65536 on the chip.
    uint64_t divisor = divisor_ ? divisor_ : 65536;
    return halfBits * divisor * kSecond / (2 * kUartBaseRate);
}

uint8_t Uart8250::lsr() const {
    uint8_t value = lsrErrors_;
    if (rxCount_ > 0) value |= kLsrDr;
    if (fifoOn_) {
        for (uint8_t i = 0; i < rxCount_; ++i)
            if (rx_[(rxHead_ + i) % kFifoSize].errors) value |= kLsrFifoError;
    }
    if (!thrFull_) value |= kLsrThre;
    if (!thrFull_ && !shifting_) value |= kLsrTemt;
    return value;
}

// The highest-priority enabled cause: line status, received data (at the
// trigger level) or its time-out, THR empty, modem status. With the FIFO on,
// the top bits are set in every value (the faulty 16550's: the top one).
uint8_t Uart8250::iir() const {
    uint8_t fifoBits = fifoOn_ ? kIirFifoEnabled : faultyFifoAsked_ ? kIirFifoFaulty : 0;
    if ((ier_ & kIerRlsi) && lsrErrors_) return fifoBits | kIirRlsi;
    if ((ier_ & kIerRdi) && rxCount_ >= rxTrigger_) return fifoBits | kIirRdi;
    if ((ier_ & kIerRdi) && timeoutPending_) return fifoBits | kIirCti;
    if ((ier_ & kIerThri) && thrIpending_) return fifoBits | kIirThri;
    if ((ier_ & kIerMsi) && (msr_ & kMsrAnyDelta)) return fifoBits | kIirMsi;
    return fifoBits | kIirNoInt;
}

void Uart8250::updateIrq() {
    // OUT2 connects the chip's interrupt output to the bus on a PC's card.
    bool level = (mcr_ & kMcrOut2) && !(iir() & kIirNoInt);
    if (level == irqOut_) return;
    irqOut_ = level;
    if (irqLine_) irqLine_(level);
}

void Uart8250::notifyLine() {
    if (!wire_) return;
    // A divisor is taken up once the latch is closed again, so the wire never
    // sees the half-written divisor between the DLL and DLM writes.
    if (!(lcr_ & kLcrDlab)) {
        LineSettings now = settings();
        if (!toldAny_ || !(now == told_)) {
            told_ = now;
            toldAny_ = true;
            wire_->lineSettings(now);
        }
    }
    bool dtr = mcr_ & kMcrDtr, rts = mcr_ & kMcrRts;
    if (!toldModem_ || dtr != toldDtr_ || rts != toldRts_) {
        toldModem_ = true;
        toldDtr_ = dtr;
        toldRts_ = rts;
        wire_->modemControl(dtr, rts);
    }
}

uint8_t Uart8250::read(uint8_t offset) {
    uint8_t value = 0;
    switch (offset & 7) {
    case kRbr:
        if (lcr_ & kLcrDlab) return static_cast<uint8_t>(divisor_);
        value = readRbr();
        break;
    case kIer:
        if (lcr_ & kLcrDlab) return static_cast<uint8_t>(divisor_ >> 8);
        return ier_;
    case kIir:
        value = iir();
        if ((value & kIirIdMask) == kIirThri && !(value & kIirNoInt)) thrIpending_ = false;
        break;
    case kLcr:
        return lcr_;
    case kMcr:
        return mcr_;
    case kLsr:
        value = lsr();
        lsrErrors_ = 0;
        break;
    case kMsr:
        value = msr_;
        msr_ = static_cast<uint8_t>(msr_ & ~kMsrAnyDelta);
        break;
    case kScr:
        return scr_;
    }
    updateIrq();
    return value;
}

void Uart8250::write(uint8_t offset, uint8_t value) {
    switch (offset & 7) {
    case kThr:
        if (lcr_ & kLcrDlab) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
            break;
        }
        thrIpending_ = false;
        if (!shifting_) {
            startShift(value);
        } else {
            // A write into a full holding register replaces the byte there.
            thr_ = value;
            thrFull_ = true;
        }
        break;
    case kIer:
        if (lcr_ & kLcrDlab) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | value << 8);
            break;
        }
        // Enabling the THRE interrupt while the holding register is empty
        // raises the cause at once.
        if ((value & kIerThri) && !(ier_ & kIerThri) && !thrFull_) thrIpending_ = true;
        ier_ = value & kIerMask;
        break;
    case kLcr:
        lcr_ = value;
        break;
    case kMcr:
        mcr_ = value & 0x1F;
        break;
    case kScr:
        scr_ = value;
        break;
    case kFcr:
        // An 8250 has nothing here: IIR is read only.
        if (chip_ == UartChip::U16550A) writeFcr(value);
        if (chip_ == UartChip::U16550) faultyFifoAsked_ = (value & kFcrEnable) != 0;
        break;
    default:  // LSR and MSR are read only
        break;
    }
    notifyLine();
    updateIrq();
}

void Uart8250::startShift(uint8_t value) {
    // The holding register passes its byte to the idle shift register at
    // once; the byte is on the wire one character time later.
    shifting_ = true;
    shiftValue_ = value;
    shiftRate_ = bitRate();
    thrFull_ = false;
    thrIpending_ = true;
    shiftEvent_ = clock_.schedule(clock_.now() + characterTime(), [this] { shiftDone(); });
}

void Uart8250::shiftDone() {
    shifting_ = false;
    uint8_t value = shiftValue_;
    uint32_t rate = shiftRate_;
    if (thrFull_) startShift(thr_);
    if (trace_) trace_->byte(clock_.now(), Trace::Direction::ToFarEnd, rate, value);
    if (wire_) wire_->send(value, rate);
    updateIrq();
}

void Uart8250::lineReceive(uint8_t value, uint32_t senderRate) {
    bool garbled = senderRate != bitRate() || bitRate() == 0;
    uint8_t errors = 0;
    if (garbled) {
        value = GarbledAtWrongRate(value);
        errors = kLsrFe;
    }
    value = static_cast<uint8_t>(value & ((1u << (5 + (lcr_ & kLcrWlenMask))) - 1));
    if (trace_) trace_->byte(clock_.now(), Trace::Direction::FromFarEnd, senderRate, value, garbled);
    if (rxCount_ == rxCapacity()) {
        lsrErrors_ |= kLsrOe;
        if (fifoOn_) {
            // The character stays in the shift register, overwritten by the
            // next: the FIFO keeps what it holds.
            restartTimeout();
            updateIrq();
            return;
        }
        rxCount_ = 0;  // the holding register is overwritten
    }
    rx_[(rxHead_ + rxCount_) % kFifoSize] = RxEntry{value, errors};
    if (rxCount_++ == 0) lsrErrors_ |= errors;
    restartTimeout();
    updateIrq();
}

uint8_t Uart8250::readRbr() {
    if (rxCount_ == 0) return rx_[rxHead_].value;  // the last byte again, as the chip does
    uint8_t value = rx_[rxHead_].value;
    if (--rxCount_ > 0) {
        rxHead_ = static_cast<uint8_t>((rxHead_ + 1) % kFifoSize);
        lsrErrors_ |= rx_[rxHead_].errors;
    }
    restartTimeout();
    return value;
}

void Uart8250::writeFcr(uint8_t value) {
    bool enable = value & kFcrEnable;
    // Turning the FIFOs on or off empties them; with the enable bit clear,
    // the other bits are not taken.
    if (enable != fifoOn_) clearRx();
    fifoOn_ = enable;
    if (!enable) {
        rxTrigger_ = 1;
        return;
    }
    if (value & kFcrClearRx) clearRx();
    if (value & kFcrClearTx) thrFull_ = false;  // the byte in the shift register still goes out
    static constexpr uint8_t kTriggers[] = {1, 4, 8, 14};
    rxTrigger_ = kTriggers[(value & kFcrTriggerMask) >> 6];
}

void Uart8250::clearRx() {
    rxHead_ = 0;
    rxCount_ = 0;
    restartTimeout();
}

// Every arrival and every read starts the time-out again; it runs only while
// the FIFO holds bytes. One event waits on the clock at or before the
// time-out, so that moving the time-out later, as each byte does, costs
// nothing until the event runs and finds it moved.
void Uart8250::restartTimeout() {
    timeoutPending_ = false;
    timeoutAt_ = !fifoOn_ || rxCount_ == 0 ? kNever : clock_.now() + 4 * characterTime();
    armTimeout();
}

void Uart8250::armTimeout() {
    if (timeoutAt_ == kNever || (timeoutEvent_ && timeoutEventAt_ <= timeoutAt_)) return;
    if (timeoutEvent_) clock_.cancel(timeoutEvent_);
    timeoutEventAt_ = timeoutAt_;
    timeoutEvent_ = clock_.schedule(timeoutAt_, [this] {
        timeoutEvent_ = 0;
        if (timeoutAt_ == kNever) return;
        if (clock_.now() < timeoutAt_) return armTimeout();
        timeoutAt_ = kNever;
        timeoutPending_ = true;
        updateIrq();
    });
}

void Uart8250::setModemInputs(uint8_t msrStatusBits) {
    uint8_t status = msrStatusBits & 0xF0;
    uint8_t changed = static_cast<uint8_t>((msr_ ^ status) & 0xF0);
    uint8_t delta = 0;
    if (changed & kMsrCts) delta |= kMsrDcts;
    if (changed & kMsrDsr) delta |= kMsrDdsr;
    if ((msr_ & kMsrRi) && !(status & kMsrRi)) delta |= kMsrTeri;
    if (changed & kMsrDcd) delta |= kMsrDdcd;
    msr_ = static_cast<uint8_t>(status | (msr_ & kMsrAnyDelta) | delta);
    updateIrq();
}

}  // namespace pc
