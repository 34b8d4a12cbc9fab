// A host serial device (a real port, a USB serial adapter, a pty) and the
// wire that connects the UART model to it. termios stays inside
// serial_device.cpp: the rest of the machine sees only pc::LineSettings.
#ifndef PICDL_LINUX_SERIAL_DEVICE_H
#define PICDL_LINUX_SERIAL_DEVICE_H

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/device_line.h"
#include "pc/trace.h"
#include "pc/wire.h"

struct termios;

namespace linuxhost {

// An open serial device, held for this process alone, in raw mode with no
// flow control and the modem lines ignored for carrier. The settings from
// before the open are put back by restore() and by the destructor.
class HostDevice {
public:
    // Opens path without making it the controlling terminal and locks it
    // against a second program. On failure returns null with one line in
    // *error naming the device and the reason.
    static std::unique_ptr<HostDevice> Open(const std::string& path, std::string* error);
    // Takes over an already open descriptor (such as a pty's master), saving
    // its settings and making it raw like Open does, without the lock.
    static std::unique_ptr<HostDevice> Adopt(int fd, const std::string& path, std::string* error);
    ~HostDevice();
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Programs speed and framing. A bit rate of 0 leaves the speed alone.
    // Returns false with a reason for a rate the host cannot set; the
    // framing is set all the same and the speed stays as it was.
    bool setLine(const pc::LineSettings& settings, std::string* error);
    // The settings the device has now, read back from the host (a pty's
    // master reports what the program on the slave side set).
    pc::LineSettings line() const;
    // DTR and RTS. Devices without modem lines (ptys) ignore this.
    void setModemLines(bool dtr, bool rts);

    // Waits until the host has sent what it holds for the device, or limit
    // has passed, whichever is first.
    void finishOutput(pc::Nanos limit);
    // Puts back the settings from before the open, at once (what the host
    // still holds goes out at those settings), and gives up exclusive use.
    // Safe to call more than once, and from a signal handler: it makes only
    // system calls, none of which waits.
    void restore();

private:
    HostDevice(int fd, std::string path);
    bool prepare(std::string* error);

    int fd_ = -1;
    std::string path_;
    std::unique_ptr<termios> saved_;
    volatile std::sig_atomic_t restored_ = 0;  // read by signal handlers
};


// The UART's line to a host device. Bytes the UART sends are written to the
// device; bytes read from the device are handed to the UART one character
// time apart, as they would come off a line, so that a burst the host
// delivered at once does not overrun the UART.
class HostDeviceWire : public pc::Wire {
public:
    HostDeviceWire(std::unique_ptr<HostDevice> device, pc::Clock& clock, pc::Trace* trace = nullptr);

    void connect(pc::LineEnd* uart) override { line_.connect(uart); }
    void lineSettings(const pc::LineSettings& settings) override;
    void modemControl(bool dtr, bool rts) override;
    void send(uint8_t value, uint32_t senderRate) override;
    int pollDescriptor() const override;
    void service() override;
    size_t lastTaken() const override { return taken_; }
    const char* failure() const override { return failure_.empty() ? nullptr : failure_.c_str(); }
    uint64_t heldUntil() const override { return line_.heldUntil(); }
    void finishOutput(uint64_t limitNanos) override;
    void restoreDevice() override { device_->restore(); }

    HostDevice& device() { return *device_; }

private:
    // Writes one character to the device, when the line's spacing lets it go.
    void write(uint8_t value);
    // The device went away or failed (errno, or 0 for a hangup): kept for
    // failure(), which the machine reports and traces.
    void fail(int error);

    std::unique_ptr<HostDevice> device_;
    pc::Clock& clock_;
    pc::Trace* trace_;
    pc::DeviceLine line_;
    size_t taken_ = 0;             // by the last service() that found any
    bool hungUp_ = false;          // the device went away: it is polled no more
    std::string failure_;          // why, once it did
};

}  // namespace linuxhost

#endif
