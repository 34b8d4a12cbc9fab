// What the stand-in PC needs of the operating system it runs on, as a few
// narrow interfaces. The machine itself makes no OS call: each host folder
// (linux/, ...) implements these, and the program's assembly hands its host
// to the machine (MachineConfig::host). A machine given no host runs on
// PortableHost(): virtual time, a captured console, scripted keys, which is
// how the tests run it.
//
// The host's serial device is the fifth interface: a Wire (pc/wire.h) whose
// pollDescriptor() is a handle the host's sleep can wait on.
//
// The seam's file calls, dos_commit and dos_getfileattr (seam/dos.h), are
// defined by the host folder itself: they need no machine.
#ifndef PICDL_PC_HOST_H
#define PICDL_PC_HOST_H

#include <csignal>
#include <cstddef>
#include <memory>
#include <string>

#include "pc/clock.h"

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
    // A handle the host's sleep can wait on for a key, -1 for none.
    virtual int pollDescriptor() const = 0;
    // Puts the terminal back. Async-signal-safe, and may run often.
    virtual void restore() = 0;
};

// Where the trace's lines go: a file opened for it.
class TraceFile {
public:
    virtual ~TraceFile() = default;
    // Writes the bytes; a full disk loses the rest. Async-signal-safe: a
    // signal handler that ends the process writes the trace's last lines.
    virtual void write(const char* bytes, size_t count) = 0;
    // Held while the trace writes its buffer outside a signal handler, so
    // that no handler writes the same lines again meanwhile.
    virtual void holdSignals() {}
    virtual void releaseSignals() {}
};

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

    // Real time: sleeps for wait nanoseconds, or until the line (lineHandle)
    // or the keyboard (keyHandle) has input, or a host signal comes; -1 for
    // a handle not waited on. Exact to the nanosecond as the host allows: a
    // character at 115200 bit/s takes 87 us.
    enum class Wake { Deadline, Input, Interrupted };
    virtual Wake sleep(Nanos wait, int lineHandle, int keyHandle) = 0;

    // The process's endings. A name for a signal in the trace ("SIGTERM").
    virtual std::string signalName(int sig) const = 0;
    // The signal a run ends by when its console output lost its reader.
    virtual int closedOutputSignal() const = 0;
    // Ends the process by sig, so that its parent sees what ended it.
    // Async-signal-safe.
    [[noreturn]] virtual void dieOfSignal(int sig) = 0;
};

// The machine's own host when none is given, in portable C++ alone: no
// console output (the tests capture it), no keys, the trace written through
// the C library, sleeps that wake for nothing but the deadline, and the
// standard C++ signals' names.
Host& PortableHost();

}  // namespace pc

#endif
