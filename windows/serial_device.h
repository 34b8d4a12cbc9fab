// A COM port of the Windows host (a real port or a USB serial adapter)
// behind pc::SerialDevice: opened for this process alone, with the line's speed and framing set
// through its DCB, reads that complete as soon as characters arrive, and
// the settings found at the open put back at every ending.
#ifndef PICDL_WINDOWS_SERIAL_DEVICE_H
#define PICDL_WINDOWS_SERIAL_DEVICE_H

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/wire.h"
#include "windows/host.h"

namespace windowshost {

// A port name as a user gives it: COMn, \\.\COMn, any case. Fills *device
// with the name CreateFile takes and *shown with COMn as messages name it;
// false for anything else.
bool ParsePortName(const std::string& text, std::string* device, std::string* shown);

// The COM ports this machine has, as COMn, in number order.
std::vector<std::string> ExistingSerialDevices();

// A Win32 error in the system's words, the number in brackets: "The
// parameter is incorrect (error 87)".
std::string SystemMessage(DWORD error);
// Why a port that was open failed: a port that went away (a USB adapter
// unplugged, a link with nothing behind it any more) in the same words as
// on Linux, "the device hung up"; any other error in the system's words.
std::string FailureReason(DWORD error);

// The settings a port is run with, from those found at the open: raw bytes
// at the found speed, no flow control either way, no character replaced or
// dropped, DTR and RTS raised, and a line error does not stop the port.
DCB RawLine(const DCB& found);

class HostDevice : public pc::SerialDevice {
public:
    // Opens the port named as ParsePortName takes it. On failure returns
    // null with one line in *error naming the port and the reason (for a
    // port that does not exist, also the ports that do).
    static std::unique_ptr<HostDevice> Open(const std::string& name, std::string* error);
    ~HostDevice() override;
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;

    const std::string& name() const override { return name_; }

    bool setLine(const pc::LineSettings& settings, std::string* error) override;
    pc::LineSettings line() const;
    void setModemLines(bool dtr, bool rts) override;

    // Full when the port took nothing within 100 ms.
    Sent send(uint8_t value, std::string* failure) override;
    bool take(std::vector<uint8_t>* into, std::string* failure) override;
    // Signalled while characters are waiting to be taken: what a wait for
    // the line waits on.
    HANDLE arrival() const { return readDone_; }
    pc::WaitHandle waitHandle() const override { return HandleValue(readDone_); }
    // Reading them clears the port's error state.
    std::string lineErrors() override;

    void finishOutput(pc::Nanos limit) override;
    // Drops what the port holds both ways.
    void purge();
    // Also from another thread (a console control handler).
    void restore() override;
    // The port's own handle, for a look at its settings.
    HANDLE handle() const { return handle_; }

private:
    HostDevice(HANDLE handle, HANDLE owner, std::string name);
    bool prepare(std::string* error);
    // Keeps one read pending, taking what completes at once.
    bool startRead(DWORD* failure);
    // The line errors seen since the last call, as CE_ bits.
    DWORD commErrors();

    HANDLE handle_;
    HANDLE owner_;  // named mutex: this port is ours (see Open)
    std::string name_;
    HANDLE readDone_ = nullptr;
    HANDLE writeDone_ = nullptr;
    OVERLAPPED readOv_{};
    bool readPending_ = false;
    uint8_t readBuffer_[512];
    std::vector<uint8_t> early_;  // completed at once, not yet taken
    DCB savedDcb_{};
    COMMTIMEOUTS savedTimeouts_{};
    bool saved_ = false;
    volatile LONG restored_ = 0;
    DWORD errors_ = 0;
};

}  // namespace windowshost

#endif
