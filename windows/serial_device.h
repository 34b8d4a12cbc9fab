// A COM port of the Windows host (a real port or a USB serial adapter):
// opened for this process alone, with the line's speed and framing set
// through its DCB, reads that complete as soon as characters arrive, and
// the settings found at the open put back at every ending.
#ifndef PICDL_WINDOWS_SERIAL_DEVICE_H
#define PICDL_WINDOWS_SERIAL_DEVICE_H

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/wire.h"

namespace windowshost {

// A port name as a user gives it: COMn, \\.\COMn, any case. Fills *device
// with the name CreateFile takes and *shown with COMn as messages name it;
// false for anything else.
bool ParsePortName(const std::string& text, std::string* device, std::string* shown);

// The COM ports this machine has, as COMn, in number order.
std::vector<std::string> ExistingComPorts();

class ComPort {
public:
    // Opens the port named as ParsePortName takes it. On failure returns
    // null with one line in *error naming the port and the reason (for a
    // port that does not exist, also the ports that do).
    static std::unique_ptr<ComPort> Open(const std::string& name, std::string* error);
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    const std::string& name() const { return name_; }

    // Speed and framing. A bit rate of 0 leaves the speed alone. False with
    // a reason for a rate the port refuses; the speed then stays as it was.
    bool setLine(const pc::LineSettings& settings, std::string* error);
    pc::LineSettings line() const;
    // DTR and RTS; a port without modem lines ignores this.
    void setModemLines(bool dtr, bool rts);

    // Sends one character; false when the port took nothing within 100 ms.
    // *failure is set when the port went away.
    bool send(uint8_t value, DWORD* failure);
    // Moves what has arrived into *into. False with *failure set when the
    // port went away (a USB adapter unplugged).
    bool take(std::vector<uint8_t>* into, DWORD* failure);
    // Signalled while characters are waiting to be taken: what a wait for
    // the line waits on.
    HANDLE arrival() const { return readDone_; }
    // Line errors (framing, parity, overrun, break) seen since the last call,
    // as CE_ bits; reading them clears the port's error state.
    DWORD lineErrors();

    // Waits until what the port holds for the line has gone, or limitMs has
    // passed.
    void finishOutput(DWORD limitMs);
    // Drops what the port holds both ways.
    void purge();
    // Puts back the settings found at the open, at once. Safe to call more
    // than once and from another thread (a console control handler).
    void restore();

private:
    ComPort(HANDLE handle, HANDLE owner, std::string name);
    bool prepare(std::string* error);
    // Keeps one read pending, taking what completes at once.
    bool startRead(DWORD* failure);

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
