// The UART's line to a COM port. Bytes the UART sends go to the port; bytes
// that arrive are handed to the UART one after the other as it takes them,
// as the Linux host's device wire does, so that a burst the port delivered
// at once does not overrun the UART.
#ifndef PICDL_WINDOWS_DEVICE_WIRE_H
#define PICDL_WINDOWS_DEVICE_WIRE_H

#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/device_line.h"
#include "pc/trace.h"
#include "pc/wire.h"
#include "windows/serial_device.h"

namespace windowshost {

class ComWire : public pc::Wire {
public:
    ComWire(std::unique_ptr<ComPort> port, pc::Clock& clock, pc::Trace* trace = nullptr);

    void connect(pc::LineEnd* uart) override { line_.connect(uart); }
    void lineSettings(const pc::LineSettings& settings) override;
    void modemControl(bool dtr, bool rts) override;
    void send(uint8_t value, uint32_t senderRate) override;
    // The port's arrival event, as the host's sleep takes it.
    int pollDescriptor() const override;
    void service() override;
    size_t lastTaken() const override { return taken_; }
    const char* failure() const override { return failure_.empty() ? nullptr : failure_.c_str(); }
    uint64_t heldUntil() const override { return line_.heldUntil(); }
    void finishOutput(uint64_t limitNanos) override;
    void restoreDevice() override { port_->restore(); }

    ComPort& port() { return *port_; }

private:
    // Writes one character to the port, when the line's spacing lets it go.
    void write(uint8_t value);
    void fail(DWORD error);
    void noteLineErrors();

    std::unique_ptr<ComPort> port_;
    pc::Clock& clock_;
    pc::Trace* trace_;
    pc::DeviceLine line_;
    bool gone_ = false;                 // the port went away: nothing more comes
    std::string failure_;
    size_t taken_ = 0;                  // characters the last service that found any took
};

// Opens the COM port named (COMn, \\.\COMn). On failure returns null with a
// one-line reason in *error.
std::unique_ptr<pc::Wire> MakeComWire(const std::string& name, pc::Clock& clock, std::string* error,
                                      pc::Trace* trace = nullptr);

}  // namespace windowshost

#endif
