// A host serial device on Linux (a real port, a USB serial adapter, a pty)
// behind pc::SerialDevice. termios stays inside serial_device.cpp: the
// rest of the machine sees only pc::LineSettings.
#ifndef PICDL_LINUX_SERIAL_DEVICE_H
#define PICDL_LINUX_SERIAL_DEVICE_H

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/wire.h"

struct termios;

namespace linuxhost {

// The serial devices this machine has, without opening or touching any:
// each name in devRoot/serial/by-id/ with the device it points to
// ("/dev/serial/by-id/usb-...-port0 -> /dev/ttyUSB0"), then the
// devRoot/ttyUSB* and devRoot/ttyACM* that no such name points to, then
// the devRoot/ttyS* that have a UART behind them (sysRoot/class/tty/ttySn
// has a device and a type other than 0, unknown). The roots are the
// system's own but in tests.
std::vector<std::string> ExistingSerialDevices(const std::string& devRoot = "/dev", const std::string& sysRoot = "/sys");

// An open serial device, held for this process alone, in raw mode with no
// flow control and the modem lines ignored for carrier. The settings from
// before the open are put back by restore() and by the destructor.
class HostDevice : public pc::SerialDevice {
public:
    // Opens path without making it the controlling terminal and locks it
    // against a second program. On failure returns null with one line in
    // *error naming the device and the reason.
    static std::unique_ptr<HostDevice> Open(const std::string& path, std::string* error);
    // Takes over an already open descriptor (such as a pty's master), saving
    // its settings and making it raw like Open does, without the lock.
    static std::unique_ptr<HostDevice> Adopt(int fd, const std::string& path, std::string* error);
    ~HostDevice() override;
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& name() const override { return path_; }

    bool setLine(const pc::LineSettings& settings, std::string* error) override;
    // The settings the device has now, read back from the host (a pty's
    // master reports what the program on the slave side set).
    pc::LineSettings line() const;
    void setModemLines(bool dtr, bool rts) override;
    Sent send(uint8_t value, std::string* failure) override;
    // Reads until the host has nothing more for now.
    bool take(std::vector<uint8_t>* into, std::string* failure) override;
    pc::WaitHandle waitHandle() const override { return pc::WaitHandle(fd_); }
    void finishOutput(pc::Nanos limit) override;
    // What the host still holds goes out at the settings put back; exclusive
    // use is given up. It makes only system calls, none of which waits.
    void restore() override;

private:
    HostDevice(int fd, std::string path);
    bool prepare(std::string* error);

    int fd_ = -1;
    std::string path_;
    std::unique_ptr<termios> saved_;
    volatile std::sig_atomic_t restored_ = 0;  // read by signal handlers
};


}  // namespace linuxhost

#endif
