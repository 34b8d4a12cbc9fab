/*
 * Runs a COM port with overlapped I/O, keeping a read outstanding so that a caller can wait on an
 * event for characters. Open claims the name, opens the port and calls prepare, which saves the
 * found settings, applies raw ones and starts the first read through startRead. Then take collects
 * a finished read and starts the next, while send writes one byte and waits for it to end.
 * readPending_, early_ and the read event tie startRead to take. The destructor puts the settings
 * back before it closes the port.
 */
#include "windows/serial_device.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace windowshost {

namespace {

std::string Upper(std::string text) {
    // toupper is undefined for negative values, so a byte above 127 goes through unsigned char
    // first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// COM followed by a number from 1 to 255.
bool IsComName(const std::string& text) {
    // One to three characters may follow COM, which also keeps the number small enough for atoi.
    if (text.size() < 4 || text.size() > 6 || text.compare(0, 3, "COM") != 0) return false;
    for (size_t i = 3; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    int number = std::atoi(text.c_str() + 3);
    // A leading zero is refused, so each port has one spelling: COM7 passes, COM07 and COM256 do
    // not.
    return text[3] != '0' && number >= 1 && number <= 255;
}

// Probes the ports anew at each call, so the list shows what exists when the message is made.
std::string PortList() {
    std::vector<std::string> ports = ExistingSerialDevices();
    if (ports.empty()) return "this machine has no COM port";
    std::string list = "COM ports here:";
    for (const std::string& port : ports) list += " " + port;
    return list;
}

}  // namespace

std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
    // hence the cast and the LocalFree below. IGNORE_INSERTS leaves %1 and the like alone, as
    // there are no arguments to fill them.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : "";
    if (text) LocalFree(text);
    // System texts end in a full stop and a line break. They go, so that the number can follow on
    // the same line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                message.back() == ' '))
        message.pop_back();
    const std::string number = "error " + std::to_string(error);
    return message.empty() ? number : message + " (" + number + ")";
}

// Meant for a port already open: access denied counts as a hang-up here, while Open reads the same
// code as a port in use.
std::string FailureReason(DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:           // what wine gives once a linked device's far end closed
        case ERROR_PIPE_NOT_CONNECTED:
        case ERROR_DEVICE_NOT_CONNECTED:  // an unplugged USB adapter, as its drivers say it
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE: return "the device hung up";
        default: return SystemMessage(error);
    }
}

// Works on a copy, so speed, data bits, parity and stop bits stay as found and the caller keeps
// the original for restore.
DCB RawLine(const DCB& found) {
    DCB dcb = found;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // If this were TRUE, a framing or parity error would stop all reads and writes until
    // ClearCommError is called.
    dcb.fAbortOnError = FALSE;
    return dcb;
}

bool ParsePortName(const std::string& text, std::string* device, std::string* shown) {
    std::string name = Upper(text);
    // The prefix is taken off here and put back below, because CreateFile needs it for COM10 and
    // above. Thus \\.\com12 gives COM12 as shown and \\.\COM12 as device. On false neither output
    // is touched.
    if (name.compare(0, 4, "\\\\.\\") == 0) name.erase(0, 4);
    if (!IsComName(name)) return false;
    *shown = name;
    *device = "\\\\.\\" + name;
    return true;
}

std::vector<std::string> ExistingSerialDevices() {
    // Each name tried by itself, as a query that neither reads nor writes:
    // the system's list of DOS device names leaves out ports that a wine
    // prefix only links. A port in use exists too.
    std::vector<std::string> ports;
    for (int number = 1; number <= 255; ++number) {
        std::string name = "COM" + std::to_string(number);
        // Access 0 asks for neither reading nor writing.
        HANDLE handle = CreateFileA(("\\\\.\\" + name).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD code = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) {
            // The code counts only when the open failed. Any failure other than not found still
            // lists the port.
            CloseHandle(handle);
        } else if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            continue;
        }
        ports.push_back(name);
    }
    return ports;
}

// Takes over both handles, which the destructor closes; owner may be null.
HostDevice::HostDevice(HANDLE handle, HANDLE owner, std::string name)
    : handle_(handle), owner_(owner), name_(std::move(name)) {}

// restore comes first, as it needs the open handle. The mutex goes last, so the name stays claimed
// until the port is closed.
HostDevice::~HostDevice() {
    restore();
    if (readPending_) {
        // The system may still write into readBuffer_ and readOv_ until the read has ended, so the
        // cancel is followed by a wait. CancelIo reaches only requests of the calling thread, so
        // destroy the port on the thread that started the read.
        CancelIo(handle_);
        DWORD got = 0;
        GetOverlappedResult(handle_, &readOv_, &got, TRUE);
    }
    CloseHandle(handle_);
    if (readDone_) CloseHandle(readDone_);
    if (writeDone_) CloseHandle(writeDone_);
    if (owner_) CloseHandle(owner_);
}

std::unique_ptr<HostDevice> HostDevice::Open(const std::string& text, std::string* error) {
    std::string device, name;
    if (!ParsePortName(text, &device, &name)) {
        *error = "cannot open " + text + ": not a COM port name (COM1, COM2, ...)";
        return nullptr;
    }
    // Windows opens a COM port for one program at a time. The named mutex
    // says the same among our programs where the host does not (wine).
    HANDLE owner = CreateMutexA(nullptr, TRUE, ("Local\\picdl-port-" + name).c_str());
    // CreateMutex returns a handle even when the mutex exists already; only the last error tells
    // the two apart, so nothing may come between. If no mutex could be made at all, the open goes
    // on without one.
    if (owner && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(owner);
        *error = "cannot open " + name + ": in use by another program";
        return nullptr;
    }
    HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read before CloseHandle, which may change the last error.
        DWORD code = GetLastError();
        if (owner) CloseHandle(owner);
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            *error = "cannot open " + name + ": no such port (" + PortList() + ")";
        else if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
            *error = "cannot open " + name + ": in use by another program";
        else
            *error = "cannot open " + name + ": " + SystemMessage(code);
        return nullptr;
    }
    // From here the object owns both handles, so a failure in prepare closes them and puts back
    // any saved settings.
    std::unique_ptr<HostDevice> port(new HostDevice(handle, owner, name));
    if (!port->prepare(error)) return nullptr;
    return port;
}

bool HostDevice::prepare(std::string* error) {
    savedDcb_.DCBlength = sizeof savedDcb_;
    if (GetFileType(handle_) != FILE_TYPE_CHAR || !GetCommState(handle_, &savedDcb_) ||
        !GetCommTimeouts(handle_, &savedTimeouts_)) {
        *error = "cannot open " + name_ + ": not a serial port";
        restored_ = 1;  // nothing was changed
        return false;
    }
    // Set before the first change, so that a failure in any later step still restores the port.
    saved_ = true;
    DCB dcb = RawLine(savedDcb_);
    // A read waits for the first character and returns once the line is
    // quiet for a moment (or its buffer is full): it completes as characters
    // come, and never with nothing.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    // Milliseconds, well above the 100 that send waits, so send gives up before the driver does.
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (!SetCommState(handle_, &dcb) || !SetCommTimeouts(handle_, &timeouts)) {
        *error = "cannot open " + name_ + ": " + SystemMessage(GetLastError());
        return false;
    }
    // Manual-reset events: a wait on the arrival event does not use up the signal, which stays
    // until startRead or take resets it.
    readDone_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    writeDone_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // What reached the port before the run is not on the line now: a UART
    // just opened has nothing in it.
    purge();
    DWORD failure = 0;
    if (!readDone_ || !writeDone_ || !startRead(&failure)) {
        *error = "cannot open " + name_ + ": " + SystemMessage(failure ? failure : GetLastError());
        return false;
    }
    return true;
}

// On success either a read is pending or the event is set by hand. Reads that finish at once add
// to early_ and the loop tries again, so a full buffer of 512 bytes is followed directly by
// another read.
bool HostDevice::startRead(DWORD* failure) {
    while (!readPending_) {
        ResetEvent(readDone_);
        readOv_ = OVERLAPPED{};
        readOv_.hEvent = readDone_;
        DWORD got = 0;
        if (ReadFile(handle_, readBuffer_, sizeof readBuffer_, &got, &readOv_)) {
            early_.insert(early_.end(), readBuffer_, readBuffer_ + got);
            if (got == 0) {
                // Nothing, at once: look again at the next wait.
                SetEvent(readDone_);
                // No read is pending now; the set event ends the next wait at once, and take then
                // resets it and tries again.
                return true;
            }
            continue;
        }
        DWORD code = GetLastError();
        if (code == ERROR_IO_PENDING) {
            readPending_ = true;
            return true;
        }
        if (code == ERROR_OPERATION_ABORTED) {
            // A line error stopped the read: clear it and go on.
            commErrors();
            continue;
        }
        *failure = code;
        return false;
    }
    return true;
}

// Appends to *into without clearing it and does not block. True with nothing added means that
// nothing came; bytes gathered before a failure stay in *into.
bool HostDevice::take(std::vector<uint8_t>* into, std::string* failure) {
    // These arrived before the pending read was started, so they go first to keep the line's
    // order.
    into->insert(into->end(), early_.begin(), early_.end());
    early_.clear();
    if (readPending_) {
        DWORD got = 0;
        if (GetOverlappedResult(handle_, &readOv_, &got, FALSE)) {
            readPending_ = false;
            // Copied before startRead below, which hands the same buffer to the next read.
            into->insert(into->end(), readBuffer_, readBuffer_ + got);
        } else {
            DWORD code = GetLastError();
            if (code == ERROR_IO_INCOMPLETE) return true;
            readPending_ = false;
            // An aborted read is not a failure: send's CancelIo also stops this thread's pending
            // read on the same handle. Another is started below.
            if (code != ERROR_OPERATION_ABORTED) {
                *failure = FailureReason(code);
                return false;
            }
            commErrors();
        }
    } else {
        ResetEvent(readDone_);
    }
    DWORD code = 0;
    if (!startRead(&code)) {
        *failure = FailureReason(code);
        return false;
    }
    // Handed over now, since startRead reset the event for its new read and nothing would signal
    // these bytes.
    into->insert(into->end(), early_.begin(), early_.end());
    early_.clear();
    return true;
}

// The OVERLAPPED and the byte live on this stack frame, so no path may return while the write is
// still running.
pc::SerialDevice::Sent HostDevice::send(uint8_t value, std::string* failure) {
    OVERLAPPED ov{};
    ResetEvent(writeDone_);
    ov.hEvent = writeDone_;
    DWORD done = 0;
    if (WriteFile(handle_, &value, 1, &done, &ov)) return done == 1 ? Sent::Done : Sent::Full;
    DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
        if (code == ERROR_OPERATION_ABORTED) {
            commErrors();
            return Sent::Full;
        }
        *failure = FailureReason(code);
        return Sent::Failed;
    }
    if (WaitForSingleObject(writeDone_, 100) != WAIT_OBJECT_0) {
        // The port takes nothing for now (its output is held): the character
        // is lost, as on a line with nobody at the far end.
        CancelIo(handle_);
    }
    // Waits for the real end of the write, cancelled or not. A byte that went out just before the
    // cancel still counts as Done.
    if (GetOverlappedResult(handle_, &ov, &done, TRUE)) return done == 1 ? Sent::Done : Sent::Full;
    code = GetLastError();
    if (code == ERROR_OPERATION_ABORTED) return Sent::Full;
    *failure = FailureReason(code);
    return Sent::Failed;
}

// Each word brings its own leading space, so the result can be appended to a message: CE_FRAME
// with CE_BREAK gives " framing break". No errors give an empty string.
std::string HostDevice::lineErrors() {
    DWORD errors = commErrors();
    std::string words;
    if (errors & CE_FRAME) words += " framing";
    if (errors & CE_RXPARITY) words += " parity";
    if (errors & CE_OVERRUN) words += " overrun";
    if (errors & CE_RXOVER) words += " input-buffer-overflow";
    if (errors & CE_BREAK) words += " break";
    return words;
}

DWORD HostDevice::commErrors() {
    DWORD errors = 0;
    COMSTAT status{};
    ClearCommError(handle_, &errors, &status);
    // Adds what finishOutput picked up while polling, then forgets it, so each error is reported
    // once.
    errors |= errors_;
    errors_ = 0;
    return errors;
}

void HostDevice::finishOutput(pc::Nanos limit) {
    // Nanoseconds to milliseconds: 100 * kMilli gives 100. A limit under a millisecond becomes 0,
    // which means one look at the queue and no sleep.
    ULONGLONG until = GetTickCount64() + limit / pc::kMilli;
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle_, &errors, &status) || status.cbOutQue == 0) return;
        // ClearCommError clears the flags as it reports them, so those seen while output is queued
        // are kept for commErrors.
        errors_ |= errors;
        if (GetTickCount64() >= until) return;
        Sleep(1);
    }
}

// Without the ABORT flags the buffers are emptied but a pending read keeps running.
void HostDevice::purge() { PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR); }

// Starts from the port's present DCB, so the raw settings from RawLine stay. False does not mean
// that nothing changed: the framing may have been applied without the speed.
bool HostDevice::setLine(const pc::LineSettings& line, std::string* error) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) {
        *error = name_ + ": " + SystemMessage(GetLastError());
        return false;
    }
    // A size outside 5 to 8 falls back to 8, as an unknown parity letter falls back to none.
    dcb.ByteSize = line.dataBits >= 5 && line.dataBits <= 8 ? line.dataBits : 8;
    switch (line.parity) {
        case 'O': dcb.Parity = ODDPARITY; break;
        case 'E': dcb.Parity = EVENPARITY; break;
        case 'M': dcb.Parity = MARKPARITY; break;
        case 'S': dcb.Parity = SPACEPARITY; break;
        default: dcb.Parity = NOPARITY; break;
    }
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    DWORD before = dcb.BaudRate;
    // Rate 0 keeps the present speed and changes the framing alone.
    if (line.bitRate != 0) dcb.BaudRate = line.bitRate;
    // What is still going out leaves at the old speed.
    finishOutput(100 * pc::kMilli);
    if (SetCommState(handle_, &dcb)) return true;
    DWORD code = GetLastError();
    if (line.bitRate != 0) {
        // The driver may have refused just the speed, so the new framing is tried at the old one.
        // A port at 9600 7E asked for a refused speed with 8N ends at 9600 8N, and the call
        // returns false. If this fails too, the first error is reported.
        dcb.BaudRate = before;
        bool framed = SetCommState(handle_, &dcb);
        *error = name_ + ": no setting for " + std::to_string(line.bitRate) + " bit/s; the speed stays at " +
                 std::to_string(before) + " bit/s";
        if (framed) return false;
    }
    *error = name_ + ": " + SystemMessage(code);
    return false;
}

pc::LineSettings HostDevice::line() const {
    pc::LineSettings line;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // If the port cannot be asked, the caller gets the defaults of LineSettings.
    if (!GetCommState(handle_, &dcb)) return line;
    line.bitRate = dcb.BaudRate;
    line.dataBits = dcb.ByteSize;
    switch (dcb.Parity) {
        case ODDPARITY: line.parity = 'O'; break;
        case EVENPARITY: line.parity = 'E'; break;
        case MARKPARITY: line.parity = 'M'; break;
        case SPACEPARITY: line.parity = 'S'; break;
        default: line.parity = 'N'; break;
    }
    // One and a half stop bits are reported as 1.
    line.stopBits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
    return line;
}

void HostDevice::setModemLines(bool dtr, bool rts) {
    // Works because RawLine set both lines to plain ENABLE; under handshake control the driver
    // would refuse these calls.
    EscapeCommFunction(handle_, dtr ? SETDTR : CLRDTR);
    EscapeCommFunction(handle_, rts ? SETRTS : CLRRTS);
}

void HostDevice::restore() {
    // The atomic exchange lets one caller through, so a control handler's thread and the
    // destructor cannot both write the settings. The handle stays open for the destructor to
    // close.
    if (InterlockedExchange(&restored_, 1) != 0) return;
    if (!saved_) return;
    SetCommState(handle_, &savedDcb_);
    SetCommTimeouts(handle_, &savedTimeouts_);
}

}  // namespace windowshost
