/*
 * Joins the UART to a host serial device through a pacer: outgoing characters come back from it to
 * write() when they may leave, and what service() takes from the device goes through it toward the
 * UART. The first failure is kept in failure_, after which write() and service() return at once.
 */
#include "pc/device_wire.h"

#include <algorithm>
#include <utility>


namespace pc {

DeviceWire::DeviceWire(std::unique_ptr<SerialDevice> device, Clock& clock, Trace* trace)
    : device_(std::move(device)), clock_(clock), trace_(trace), pacer_(clock, trace, [this](uint8_t value) { write(value); }) {}

void DeviceWire::lineSettings(const LineSettings& settings) {
    std::string error;
    bool accepted = device_->setLine(settings, &error);
    if (pacer_.programmed(settings, accepted, error)) notice_ = "picdl: " + error + "\n";
}

Nanos DeviceWire::batchAfterInput() const {
    // taken_ starts at 0, so the first look is batched. A character time of 1 ms gives 8 ms; at 2
    // ms, 16 ms is cut to 10.
    if (taken_ > kStreamBatch) return 0;
    return std::min(kStreamBatch * pacer_.characterTime(), kStreamBatchLimit);
}

void DeviceWire::write(uint8_t value) {
    if (!failure_.empty()) return;
    std::string reason;
    switch (device_->send(value, &reason)) {
        case SerialDevice::Sent::Done: return;
        case SerialDevice::Sent::Failed: fail(reason); return;
        case SerialDevice::Sent::Full:
            // Lost, as on a line with nobody at the far end.
            if (trace_) trace_->note(clock_.now(), device_->name() + ": output full, character lost");
            return;
    }
}

void DeviceWire::finishOutput(Nanos limit) {
    // Held characters go to the device first, or its wait would not cover them.
    pacer_.flush();
    device_->finishOutput(limit);
}

void DeviceWire::fail(const std::string& reason) {
    if (failure_.empty()) failure_ = device_->name() + ": " + reason;
}

void DeviceWire::service(Nanos waitingSince) {
    if (!failure_.empty()) return;
    arrived_.clear();
    std::string reason;
    // Bytes appended before a failure are still passed on below; only later calls stop.
    if (!device_->take(&arrived_, &reason)) fail(reason);
    if (!arrived_.empty()) {
        taken_ = arrived_.size();
        pacer_.arrived(arrived_.data(), arrived_.size(), waitingSince);
    }
    std::string errors = device_->lineErrors();
    if (!errors.empty() && trace_) trace_->note(clock_.now(), device_->name() + ": line error" + errors);
}

}  // namespace pc
