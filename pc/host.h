// What the stand-in PC needs of the operating system it runs on, as a few
// narrow interfaces. The machine itself makes no OS call: each host folder
// (linux/, ...) implements these, and the program's assembly hands its host
// to the machine (MachineConfig::host). A machine given no host runs on
// PortableHost(): virtual time, a captured console, scripted keys, which is
// how the tests run it.
//
// The host's serial device is the fifth: the machine's one device wire
// (pc/device_wire.h) drives whichever the host opens.
//
// The seam's file calls, dos_commit and dos_getfileattr (seam/dos.h), are
// defined by the host folder itself: they need no machine. A file's date
// (dos_setftime) goes through the machine, whose wiring says whether files
// are dated at all, to Host::setFileTime.
#ifndef PICDL_PC_HOST_H
#define PICDL_PC_HOST_H

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/trace.h"
#include "pc/wait_handle.h"
#include "pc/wire.h"

namespace pc {

// One of the console's two outputs (standard output, standard error).
class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    // A person may be watching it (a terminal of any kind): flushed at waits.
    virtual bool watched() const = 0;
    // It shows text as UTF-8 (a UTF-8 terminal): Shift-JIS is converted.
    virtual bool showsUtf8() const = 0;
    // Writes the bytes. A broken output loses them, as on DOS. With limitMs
    // of 0 or more, each piece waits at most that long for room and the rest
    // is given up. While *givingUp is nonzero, a write that a signal
    // interrupts is given up too (the run is ending). Returns false once the
    // reader went away for good (a closed pipe): the machine ends the run.
    virtual bool write(const char* bytes, size_t count, int limitMs, const volatile std::sig_atomic_t* givingUp) = 0;
};

// The host's standard input, read as keys. A terminal is put into a
// single-key mode (no echo, Ctrl-Z read as a key, Ctrl-C still a break)
// when this is made, and back by restore().
class KeyInput {
public:
    static constexpr int kNone = -1;
    virtual ~KeyInput() = default;
    // The next byte, one at a time (what follows stays for whoever reads
    // next), or kNone when none is waiting now.
    virtual int read() = 0;
    // Input has ended (or there is no standard input at all).
    virtual bool ended() const = 0;
    // What the host's sleep can wait on for a key; none for nothing.
    virtual WaitHandle waitHandle() const = 0;
    // Puts the terminal back. Async-signal-safe, and may run often.
    virtual void restore() = 0;
};

// A host serial device (a real port, a USB serial adapter, a pty), opened
// for this process alone, raw, with no flow control. The settings found at
// the open are put back by restore() and when it is destroyed.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    // The device as messages name it (a path, COMn).
    virtual const std::string& name() const = 0;
    // Speed and framing. A bit rate of 0 leaves the speed alone. False with
    // a reason for a rate the host cannot set: the framing is set all the
    // same, and the speed stays as it was.
    virtual bool setLine(const LineSettings& settings, std::string* error) = 0;
    // DTR and RTS; a device without modem lines (a pty) ignores this.
    virtual void setModemLines(bool dtr, bool rts) = 0;
    // Sends one character. Full: the device took nothing for a moment (its
    // output is held, or nobody reads the far side), and the character is
    // lost. Failed: the device went away, with the reason in *failure.
    enum class Sent { Done, Full, Failed };
    virtual Sent send(uint8_t value, std::string* failure) = 0;
    // Appends what has arrived to *into. False with the reason in *failure
    // once the device went away (a hangup, an unplugged adapter): nothing
    // more will come.
    virtual bool take(std::vector<uint8_t>* into, std::string* failure) = 0;
    // The line errors (framing, parity, overrun, break) the host saw since
    // the last call, as words for the trace; empty for none.
    virtual std::string lineErrors() { return {}; }
    // What the host's sleep can wait on for arrivals.
    virtual WaitHandle waitHandle() const = 0;
    // Waits until what the host holds for the device has gone, or limit has
    // passed.
    virtual void finishOutput(Nanos limit) = 0;
    // Puts back the settings found at the open, at once. Safe more than
    // once, from a signal handler and from another thread: nothing waits.
    virtual void restore() = 0;
};

// A way the process is ended from outside (a signal on Linux; the console
// closing, a logoff or a shutdown on Windows) as a code of the host's own,
// which the machine only records and hands back: the host names it, says
// the status it ends with, and ends the process by it. None is no ending.
enum class Ending : int { None = 0 };

class Host {
public:
    virtual ~Host() = default;

    // The console's two outputs, on the process's standard output and error.
    virtual std::unique_ptr<ConsoleOutput> consoleOutput(int handle) = 0;
    // Standard input as keys. Throws std::system_error when a terminal
    // cannot be switched.
    virtual std::unique_ptr<KeyInput> keyboard() = 0;
    // Opens (creates, empties) the trace file. Throws std::system_error
    // naming it when it cannot be created.
    virtual std::unique_ptr<TraceFile> openTrace(const std::string& path) = 0;

    // Opens the serial device the user named (a path, COMn). On failure
    // returns null with one line in *error naming it and the reason.
    virtual std::unique_ptr<SerialDevice> openSerialDevice(const std::string& name, std::string* error);

    // Real time: sleeps for wait nanoseconds, or until the line (lineHandle)
    // or the keyboard (keyHandle) has input, or a host signal comes; a
    // handle of none is not waited on. Exact to the nanosecond as the host allows: a
    // character at 115200 bit/s takes 87 us.
    enum class Wake { Deadline, Input, Interrupted };
    virtual Wake sleep(Nanos wait, WaitHandle lineHandle, WaitHandle keyHandle) = 0;

    // Dates the open file: its modification time becomes the moment given
    // in the host's local time (tm_isdst -1: as the host's rules have it on
    // that day). False with errno set when it cannot; the machine's own
    // host dates no files (ENOSYS).
    virtual bool setFileTime(std::FILE* file, const std::tm& local);

    // The process's endings. A name for one in the trace ("SIGTERM").
    virtual std::string endingName(Ending ending) const = 0;
    // The ending a run takes when its console output lost its reader.
    virtual Ending closedOutputEnding() const = 0;
    // The status a process that ending ended shows its parent (a shell's
    // 128 + the signal's number).
    virtual int endingStatus(Ending ending) const = 0;
    // Ends the process by ending, so that its parent sees what ended it.
    // Async-signal-safe.
    [[noreturn]] virtual void endBy(Ending ending) = 0;
};

// What the host's endings (Ctrl-C, a signal, a console closing, a fault)
// act on: the machine that runs registers itself here while it lives, so
// that a host folder's handlers reach it through this alone. The calls are
// as pc::Machine describes them: async-signal-safe, and safe from another
// thread.
class EndingTarget {
public:
    virtual bool breakFromHost(Nanos hostNow) = 0;
    virtual bool endingFromHost(Ending ending, Nanos hostNow) = 0;
    virtual void restoreHostFromSignal() = 0;

protected:
    ~EndingTarget() = default;
};

// The registered target, or null while nothing of the host is touched.
EndingTarget* CurrentEndingTarget();
// Registers target; it replaces any other.
void RegisterEndingTarget(EndingTarget* target);
// Withdraws target, if it is still the one registered.
void WithdrawEndingTarget(EndingTarget* target);

// The machine's own host when none is given, in portable C++ alone: no
// console output (the tests capture it), no keys, no serial device, the
// trace written through the C library, sleeps that wake for nothing but the
// deadline, and the standard C++ signals as its endings.
Host& PortableHost();

}  // namespace pc

#endif
