// The stand-in PC: clock, bus, UART, interrupt controller, CPU, BIOS data
// area, keyboard, console and trace, with the third serial port's line
// going to a wire, and the seam's services over them. The free functions of
// dos.h act on the current machine. Its waits are the run loop's.
#ifndef PICDL_PC_MACHINE_H
#define PICDL_PC_MACHINE_H

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/bios.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/host.h"
#include "seam/dos.h"
#include "pc/keyboard.h"
#include "pc/pic8259.h"
#include "pc/run_loop.h"
#include "pc/trace.h"
#include "pc/uart8250.h"
#include "pc/wire.h"

namespace pc {

struct MachineConfig {
    // What the machine needs of the OS it runs on; null: PortableHost().
    Host* host = nullptr;
    Clock::Mode clock = Clock::Mode::Virtual;
    // The host's clock that real and paced time follow; null: the C++
    // library's steady clock.
    const HostTime* hostTime = nullptr;
    // Test mode: the console is captured in memory, and dos_exit/dos_abort
    // throw ProgramEnd (after the same console work) instead of ending the
    // process. Off: the host's console, and a real exit.
    bool testMode = true;
    bool stdoutTerminal = false;  // test mode: treat captured output as a terminal
    bool stderrTerminal = false;
    // Keys from the host's standard input (otherwise only scripted keys).
    bool hostKeyboard = false;
    uint32_t tickStart = 0;  // BIOS tick count at start
    std::string tracePath = {};  // empty: no trace
    // dos_setftime dates files. Off, each file keeps the time it was written
    // and the call does nothing, successfully (PICDL_FILE_TIME=download).
    bool fileDates = true;
    // The third port's UART: a 16550A, as DOSBox and any later PC have, or
    // an 8250 without a FIFO.
    UartChip uart = UartChip::U16550A;
};

// What dos_exit (abnormal false) and dos_abort (abnormal true) throw in test
// mode, and the machine's own endings: a host signal (signal set, status
// 128 + signal, as a shell shows a process the signal ended), a host device
// that failed, a wait that nothing can end.
struct ProgramEnd {
    int status;
    bool abnormal;
    Ending ending = Ending::None;
};

class Machine : public EndingTarget {
public:
    // The new machine becomes the current one.
    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static Machine* current();
    void makeCurrent();

    // Wires the third serial port (0x3E8, IRQ 4) to a line; the BIOS table
    // then shows it. The owning form keeps the wire for the machine's life.
    void connect(Wire& wire);
    void connect(std::unique_ptr<Wire> wire);
    Wire* wire() const { return wire_; }

    // Where the third port's line comes from when it is made only once the
    // program reaches for its port: the first read of the BIOS serial-port
    // table, or the first access to the port's addresses. Until then no
    // device is opened or changed, so a run that ends on its command line
    // leaves the device alone. A source that cannot give its line returns
    // null with a one-line reason, which goes to standard error in the
    // console's order; the port stays absent (BIOS entry 0).
    using WireSource = std::function<std::unique_ptr<Wire>(std::string* error)>;
    void connectOnFirstUse(WireSource source) { wireSource_ = std::move(source); }

    Clock& clock() { return clock_; }
    Bus& bus() { return bus_; }
    Uart8250& uart() { return uart_; }
    Pic8259& pic() { return pic_; }
    Cpu& cpu() { return cpu_; }
    Bios& bios() { return bios_; }
    Keyboard& keyboard() { return keyboard_; }
    Console& console() { return console_; }
    Trace* trace() { return trace_.enabled() ? &trace_ : nullptr; }
    const MachineConfig& config() const { return config_; }

    // Ctrl-C as the host's SIGINT handler reports it: only a flag, noticed
    // at the next DOS call. Async-signal-safe.
    void raiseSigint() { sigintPending_ = 1; }
    bool sigintPending() const { return sigintPending_ != 0; }
    DosSignalHandler sigintHandler() const { return sigintHandler_; }

    // A host signal that ends the process (SIGTERM, SIGHUP, ...), as its
    // handler reports it: only recorded. The run ends at the next DOS call
    // or wait, where Ctrl-C is noticed: standard output flushed as far as it
    // goes, the trace written, terminal and device put back, and then the
    // process dies of that signal. The program never waits while it holds a
    // file open, so no file is left half written. Async-signal-safe.
    void raiseEnding(Ending ending) { ending_ = static_cast<int>(ending); }
    Ending pendingEnding() const { return Ending{ending_}; }

    // A Ctrl-C or an ending as a host's handler meets it, at hostNow on a
    // monotonic host clock: the first is raised as above, and the machine
    // takes it at its next wait, which comes within milliseconds. One still
    // pending a second after it came means the program is stuck outside the
    // machine's waits: a further one then returns true, and the host puts
    // the device and terminal back and ends the process at once. One sooner
    // is part of the same ending (a double Ctrl-C, a terminal closing) and
    // changes nothing. Async-signal-safe, and safe from another thread.
    bool breakFromHost(Nanos hostNow) override;
    bool endingFromHost(Ending ending, Nanos hostNow) override;

    // Puts the terminal and the serial device back as they were found.
    void restoreHost();
    // The same at once from a signal handler that ends the process, with the
    // trace's whole lines written: async-signal-safe, and nothing waits.
    void restoreHostFromSignal() override;

    // The services behind dos.h.
    uint8_t inportb(uint16_t port);
    void outportb(uint16_t port, uint8_t value);
    void disable() { cpu_.cli(); }
    void enable();
    uint16_t peek(uint16_t segment, uint16_t offset);
    uint32_t peekl(uint16_t segment, uint16_t offset);
    int kbhit();
    int getch();
    void delay(uint16_t ms);
    void idle();
    DosSignalHandler signal(int sig, DosSignalHandler handler);
    [[noreturn]] void exit(int status);
    [[noreturn]] void abort();
    void write(int handle, const void* bytes, size_t count);
    int setFileTime(std::FILE* file, const dos_ftime& when);

    // Runs pending interrupts now, if the interrupt flag allows.
    void deliverInterrupts() { cpu_.deliver(pic_); }

private:
    // Ctrl-C, and the machine's own endings (a host signal, a closed
    // output, a failed host device), at a DOS call or wait.
    void checkBreak();
    // The run ends without a wait: a host signal is pending or the line's
    // source failed.
    bool ending() const { return ending_ != 0 || loop_.lineFailure(); }
    [[noreturn]] void endBy(Ending ending);
    [[noreturn]] void endWithMessage(const std::string& text);
    // Virtual time: an idle wait that nothing can end (no event due, no key
    // or line input that may come, the program not timing the wait).
    bool nothingLeftToHappen() const;
    void noteBiosRead(uint16_t offset, uint16_t width) {
        if (offset + width > kBiosTicks && offset < kBiosTicks + 4) waitTimed_ = true;
    }
    // Makes the line from the pending source, once, if an access at this
    // BIOS offset or port address reaches for the port.
    void reachPortByTable(uint16_t segment, uint16_t offset);
    void reachPortByAddress(uint16_t port);
    void makeWire();
    // What the line's source has to say to the user, in the console's order.
    void sayNotices();
    [[noreturn]] void end(int status, bool abnormal, Ending ending = Ending::None);

    MachineConfig config_;
    Host& host_;
    Clock clock_;
    Trace trace_;
    Bus bus_;
    Pic8259 pic_;
    Cpu cpu_;
    Uart8250 uart_;
    Bios bios_;
    Keyboard keyboard_;
    Console console_;
    RunLoop loop_;
    std::unique_ptr<Wire> ownedWire_;
    Wire* wire_ = nullptr;
    WireSource wireSource_;
    volatile std::sig_atomic_t sigintPending_ = 0;
    volatile std::sig_atomic_t ending_ = 0;  // the pending Ending's code, 0: none
    // When the pending Ctrl-C and the pending ending came, in host time.
    std::atomic<Nanos> breakAt_{0};
    std::atomic<Nanos> endingAt_{0};
    static_assert(std::atomic<Nanos>::is_always_lock_free);
    static constexpr Nanos kStuckAfter = kSecond;
    // The program read the tick count or made a delay since the last idle
    // wait: it may be timing the wait, which then may end by itself.
    bool waitTimed_ = false;
    int quietIdles_ = 0;  // idle calls in a row that nothing can end
    // When the program began waiting for input: the first of the idle calls
    // since its last delay; kNever while it is pausing.
    Nanos inputWaitFrom_ = kNever;
    DosSignalHandler sigintHandler_ = nullptr;  // null: the default action
};

}  // namespace pc

#endif
