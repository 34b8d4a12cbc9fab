// The stand-in PC: clock, bus, UART, interrupt controller, CPU, BIOS data
// area, keyboard, console and trace, with the third serial port's line
// going to a wire. The free functions of dos.h act on the current machine.
#ifndef PICDL_PC_MACHINE_H
#define PICDL_PC_MACHINE_H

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
#include "seam/dos.h"
#include "pc/keyboard.h"
#include "pc/pic8259.h"
#include "pc/trace.h"
#include "pc/uart8250.h"
#include "pc/wire.h"

namespace pc {

struct MachineConfig {
    Clock::Mode clock = Clock::Mode::Virtual;
    // Test mode: the console is captured in memory, and dos_exit/dos_abort
    // throw ProgramEnd (after the same console work) instead of ending the
    // process. Off: the host's descriptors 1 and 2, and a real exit.
    bool testMode = true;
    bool stdoutTerminal = false;  // test mode: treat captured output as a terminal
    bool stderrTerminal = false;
    // Keys from the host's standard input (otherwise only scripted keys).
    bool hostKeyboard = false;
    uint32_t tickStart = 0;  // BIOS tick count at start
    std::string tracePath = {};  // empty: no trace
};

// What dos_exit (abnormal false) and dos_abort (abnormal true) throw in test
// mode.
struct ProgramEnd {
    int status;
    bool abnormal;
};

class Machine {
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
    using LineSource = std::function<std::unique_ptr<Wire>(std::string* error)>;
    void connectOnFirstUse(LineSource source) { lineSource_ = std::move(source); }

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

    // Puts the terminal and the serial device back as they were found.
    // Async-signal-safe, so fatal-signal handlers may call it.
    void restoreHost();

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

    // Runs pending interrupts now, if the interrupt flag allows.
    void deliverInterrupts() { cpu_.deliver(pic_); }

private:
    void checkBreak();
    // Makes the line from the pending source, once, if an access at this
    // BIOS offset or port address reaches for the port.
    void reachPortByTable(uint16_t segment, uint16_t offset);
    void reachPortByAddress(uint16_t port);
    void makeLine();
    // Waits until deadline, running events each at its own time and
    // delivering interrupts after each; returns early after the first batch
    // of events or input when stopEarly is set.
    void waitUntil(Nanos deadline, bool stopEarly);
    // Real time: runs what is due one time at a time, delivering interrupts
    // after each, as if the machine had kept up. Returns true if any ran.
    bool runDueDelivering();
    // Real time: sleeps until then, or until the line or (wakeOnKey) the
    // keyboard has input. Returns true when woken early by input.
    bool sleepReal(Nanos until, bool wakeOnKey, bool wakeOnLine);
    // The line goes to a host device, whose characters the machine reads.
    bool onHostDevice() const { return wire_ && wire_->pollDescriptor() >= 0; }
    [[noreturn]] void end(int status, bool abnormal);

    MachineConfig config_;
    Clock clock_;
    Trace trace_;
    Bus bus_;
    Pic8259 pic_;
    Cpu cpu_;
    Uart8250 uart_;
    Bios bios_;
    Keyboard keyboard_;
    Console console_;
    std::unique_ptr<Wire> ownedWire_;
    Wire* wire_ = nullptr;
    LineSource lineSource_;
    // Characters from a host device woke the last wait; see waitUntil.
    bool lineStreaming_ = false;
    // A batch is 64 character times, but no longer than 10 ms, which is all
    // a program's turnaround can spare at slow rates.
    static constexpr Nanos kStreamBatch = 64;  // character times
    static constexpr Nanos kStreamBatchLimit = 10 * kMilli;
    volatile std::sig_atomic_t sigintPending_ = 0;
    DosSignalHandler sigintHandler_ = nullptr;  // null: the default action
};

}  // namespace pc

#endif
