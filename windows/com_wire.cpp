#include "windows/com_wire.h"

#include <cstdio>
#include <vector>

#include "windows/host.h"

namespace winhost {

ComWire::ComWire(std::unique_ptr<ComPort> port, pc::Clock& clock, pc::Trace* trace)
    : port_(std::move(port)), clock_(clock), trace_(trace) {}

ComWire::~ComWire() {
    if (delivery_ != 0) clock_.cancel(delivery_);
}

void ComWire::lineSettings(const pc::LineSettings& settings) {
    settings_ = settings;
    std::string error;
    if (port_->setLine(settings, &error)) {
        refusedRate_ = 0;
        return;
    }
    if (trace_) trace_->note(clock_.now(), error);
    // Said once per rate: the driver may program the same rate repeatedly.
    if (settings.bitRate != refusedRate_) {
        refusedRate_ = settings.bitRate;
        std::fflush(stdout);
        std::fprintf(stderr, "picdl: %s\n", error.c_str());
    }
}

void ComWire::modemControl(bool dtr, bool rts) { port_->setModemLines(dtr, rts); }

void ComWire::send(uint8_t value, uint32_t) {
    if (gone_) return;
    DWORD failure = 0;
    if (port_->send(value, &failure)) return;
    if (failure != 0) {
        fail(failure);
        return;
    }
    // The port takes nothing for now: the character is lost, as on a line
    // with nobody at the far end.
    if (trace_) trace_->note(clock_.now(), port_->name() + ": output full, character lost");
}

void ComWire::fail(DWORD error) {
    if (gone_) return;
    gone_ = true;
    // An unplugged USB adapter fails its reads and writes with one of these.
    bool unplugged = error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_BAD_COMMAND ||
                     error == ERROR_GEN_FAILURE || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE;
    failure_ = port_->name() + ": " + (unplugged ? "the device hung up" : "error " + std::to_string(error));
}

int ComWire::pollDescriptor() const { return gone_ ? -1 : HandleValue(port_->arrival()); }

void ComWire::noteLineErrors() {
    DWORD errors = port_->lineErrors();
    if (errors == 0 || !trace_) return;
    std::string text = port_->name() + ": line error";
    if (errors & CE_FRAME) text += " framing";
    if (errors & CE_RXPARITY) text += " parity";
    if (errors & CE_OVERRUN) text += " overrun";
    if (errors & CE_RXOVER) text += " input-buffer-overflow";
    if (errors & CE_BREAK) text += " break";
    trace_->note(clock_.now(), text);
}

void ComWire::service() {
    if (gone_) return;
    std::vector<uint8_t> taken;
    DWORD failure = 0;
    if (!port_->take(&taken, &failure)) fail(failure);
    if (!taken.empty()) taken_ = taken.size();
    arrived_.insert(arrived_.end(), taken.begin(), taken.end());
    noteLineErrors();
    deliverNext(clock_.now() + 1);
}

void ComWire::finishOutput(uint64_t limitNanos) { port_->finishOutput(static_cast<DWORD>(limitNanos / pc::kMilli)); }

pc::Nanos ComWire::characterTime() const {
    if (settings_.bitRate == 0) return 0;
    pc::Nanos bits = 1u + settings_.dataBits + (settings_.parity == 'N' ? 0u : 1u) + settings_.stopBits;
    return bits * pc::kSecond / settings_.bitRate;
}

void ComWire::deliverNext(pc::Nanos at) {
    if (delivery_ != 0 || arrived_.empty()) return;
    // The characters have already crossed the line, so each is handed over
    // as soon as the UART has taken the one before.
    delivery_ = clock_.schedule(at, [this, at] { deliver(at, false); });
}

void ComWire::deliver(pc::Nanos at, bool waited) {
    delivery_ = 0;
    if (!waited && uart_ && !uart_->receiveReady()) {
        // Not read yet: the next character comes a character time later, as
        // on the line, and overruns the UART if it is still unread.
        pc::Nanos later = clock_.now() + characterTime();
        delivery_ = clock_.schedule(later, [this, later] { deliver(later, true); });
        return;
    }
    uint8_t value = arrived_.front();
    arrived_.pop_front();
    if (uart_) uart_->lineReceive(value, settings_.bitRate);
    deliverNext(at + 1);
}

std::unique_ptr<pc::Wire> MakeComWire(const std::string& name, pc::Clock& clock, std::string* error,
                                      pc::Trace* trace) {
    std::unique_ptr<ComPort> port = ComPort::Open(name, error);
    if (!port) return nullptr;
    return std::make_unique<ComWire>(std::move(port), clock, trace);
}

}  // namespace winhost
