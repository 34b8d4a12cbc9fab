/*
 * Carries characters between the UART and a COM port through a pc::DeviceLine that sits between
 * them in both directions. What the UART sends goes from send to the line, which calls back write
 * to put it on the port. What the port has received is taken in service and handed to the line. An
 * error code from either direction ends in fail, after which write and service do nothing.
 */
#include "windows/device_wire.h"

#include <cstdio>
#include <vector>

#include "windows/host.h"

namespace windowshost {

// The callback holds this, so the wire must stay at its address. line_ is declared after port_,
// clock_ and trace_, which therefore outlive it.
ComWire::ComWire(std::unique_ptr<ComPort> port, pc::Clock& clock, pc::Trace* trace)
    : port_(std::move(port)), clock_(clock), trace_(trace),
      line_(clock, trace, [this](uint8_t value) { write(value); }) {}

void ComWire::lineSettings(const pc::LineSettings& settings) {
    std::string error;
    bool accepted = port_->setLine(settings, &error);
    line_.programmed(settings, accepted, error);
}

void ComWire::modemControl(bool dtr, bool rts) { port_->setModemLines(dtr, rts); }

void ComWire::send(uint8_t value, uint32_t) { line_.sent(value); }

void ComWire::write(uint8_t value) {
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
    // The first failure keeps its reason; later ones do not overwrite it.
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
    // The flags are separate bits, so one note can name several: CE_FRAME with CE_BREAK gives
    // "line error framing break".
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
    // No return on failure: characters already in taken still reach the line.
    if (!port_->take(&taken, &failure)) fail(failure);
    if (!taken.empty()) taken_ = taken.size();
    line_.arrived(taken.data(), taken.size());
    noteLineErrors();
}

void ComWire::finishOutput(uint64_t limitNanos) {
    // The line is flushed first, so that what it passes on is in the port before the wait for
    // output.
    line_.flush();
    // Rounds down to whole milliseconds: 2,900,000 ns becomes 2.
    port_->finishOutput(static_cast<DWORD>(limitNanos / pc::kMilli));
}

std::unique_ptr<pc::Wire> MakeComWire(const std::string& name, pc::Clock& clock, std::string* error,
                                      pc::Trace* trace) {
    std::unique_ptr<ComPort> port = ComPort::Open(name, error);
    if (!port) return nullptr;
    return std::make_unique<ComWire>(std::move(port), clock, trace);
}

}  // namespace windowshost
