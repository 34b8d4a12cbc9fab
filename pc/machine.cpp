#include "pc/machine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

// The machine the free functions of dos.h act on. The host's signal
// handlers read it too, hence atomic.
std::atomic<Machine*> g_current{nullptr};

// How long the way out of an ended run waits for standard output to take its
// buffer, and for a host device to send what the host holds for it.
constexpr int kOutputLimitMs = 500;
constexpr Nanos kDeviceOutputLimit = 500 * kMilli;

constexpr char kNothingLeft[] = "nothing is left to happen on the machine: the program would wait for ever";

}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config),
      host_(config.host ? *config.host : PortableHost()),
      clock_(config.clock, config.hostTime),
      trace_(host_.openTrace(config.tracePath)),
      bus_(clock_),
      uart_(clock_, trace_.enabled() ? &trace_ : nullptr, [this](bool level) { pic_.setLine(kCom3Irq, level); }, config.uart),
      bios_(clock_, config.tickStart),
      keyboard_(clock_),
      console_(config.testMode ? Console::capture(config.stdoutTerminal, config.stderrTerminal)
                               : Console::host(host_.consoleOutput(DOS_STDOUT), host_.consoleOutput(DOS_STDERR))) {
    // Current before the keyboard is switched, so that a host signal from
    // here on finds the machine that puts it back.
    makeCurrent();
    console_.giveUpWritesWhen(&endingSignal_);
    bus_.map(kPicCommand, 2, [this](uint16_t port) { return pic_.read(port); },
             [this](uint16_t port, uint8_t value) { pic_.write(port, value); });
    try {
        if (config.hostKeyboard) keyboard_.useHost(host_.keyboard());
    } catch (...) {
        Machine* self = this;
        g_current.compare_exchange_strong(self, nullptr);
        throw;
    }
}

Machine::~Machine() {
    // A wire the machine does not own may already be gone (a test's own);
    // its owner puts its device back.
    keyboard_.restoreTerminal();
    if (DeviceWire* device = ownedWire_ ? ownedWire_->hostDevice() : nullptr) device->restoreDevice();
    Machine* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

Machine* Machine::current() { return g_current.load(); }

void Machine::makeCurrent() { g_current.store(this); }

void Machine::connect(Wire& wire) {
    // The UART answers on the bus only once a line is wired to it: a machine
    // without one has no port at 0x3E8, and the BIOS table says so.
    if (!wire_)
        bus_.map(kCom3Base, kUartRegisterCount,
                 [this](uint16_t port) { return uart_.read(static_cast<uint8_t>(port - kCom3Base)); },
                 [this](uint16_t port, uint8_t value) { uart_.write(static_cast<uint8_t>(port - kCom3Base), value); });
    wire_ = &wire;
    device_ = wire.hostDevice();
    if (device_) device_->messagesTo(&console_);
    wire.connect(&uart_);
    uart_.attach(&wire);
    bios_.setSerialPort(2, kCom3Base);
}

void Machine::connect(std::unique_ptr<Wire> wire) {
    connect(*wire);
    ownedWire_ = std::move(wire);
}

void Machine::restoreHost() {
    keyboard_.restoreTerminal();
    if (device_) {
        device_->finishOutput(kDeviceOutputLimit);
        device_->restoreDevice();
    }
}

void Machine::restoreHostFromSignal() {
    keyboard_.restoreTerminal();
    if (device_) device_->restoreDevice();
    trace_.flushFromSignal();
}

void Machine::makeLine() {
    LineSource source = std::move(lineSource_);
    lineSource_ = nullptr;
    std::string error;
    std::unique_ptr<Wire> line = source(&error);
    if (line) {
        connect(std::move(line));
        return;
    }
    error += '\n';
    console_.write(DOS_STDERR, error.data(), error.size());
}

void Machine::reachPortByTable(uint16_t segment, uint16_t offset) {
    if (lineSource_ && segment == kBiosSegment && offset < kBiosSerialTable + 2 * kBiosSerialEntries) makeLine();
}

void Machine::reachPortByAddress(uint16_t port) {
    if (lineSource_ && port >= kCom3Base && port < kCom3Base + kUartRegisterCount) makeLine();
}

uint16_t Machine::peek(uint16_t segment, uint16_t offset) {
    reachPortByTable(segment, offset);
    noteBiosRead(offset, 2);
    return bios_.peek(segment, offset);
}

uint32_t Machine::peekl(uint16_t segment, uint16_t offset) {
    // A long read at offset 6 or below takes in part of the table.
    reachPortByTable(segment, offset);
    noteBiosRead(offset, 4);
    return bios_.peekl(segment, offset);
}

uint8_t Machine::inportb(uint16_t port) {
    reachPortByAddress(port);
    uint8_t value = bus_.in(port);
    deliverInterrupts();
    return value;
}

void Machine::outportb(uint16_t port, uint8_t value) {
    reachPortByAddress(port);
    bus_.out(port, value);
    deliverInterrupts();
}

void Machine::enable() {
    cpu_.sti();
    deliverInterrupts();
}

bool Machine::breakFromHost(Nanos hostNow) {
    if (!sigintPending_) {
        breakAt_ = hostNow;
        raiseSigint();
        return false;
    }
    return hostNow - breakAt_ >= kStuckAfter;
}

bool Machine::endingFromHost(int sig, Nanos hostNow) {
    if (!endingSignal_) {
        endingAt_ = hostNow;
        raiseEnding(sig);
        return false;
    }
    return hostNow - endingAt_ >= kStuckAfter;
}

void Machine::checkBreak() {
    if (endingSignal_) endBySignal(endingSignal_);
    if (console_.closed()) endBySignal(host_.closedOutputSignal());
    if (device_ && device_->failure()) endWithMessage(device_->failure());
    if (!sigintPending_) return;
    sigintPending_ = 0;
    // The default action is restored before the handler runs, so a second
    // Ctrl-C during the handler ends the program the default way.
    DosSignalHandler handler = sigintHandler_;
    sigintHandler_ = nullptr;
    if (handler) {
        handler(DOS_SIGINT);
        return;
    }
    console_.drop();
    end(DOS_BREAK_STATUS, true);
}

void Machine::endBySignal(int sig) {
    if (!console_.closed()) console_.flushWithin(kOutputLimitMs);
    trace_.note(clock_.now(), "machine: ended by " + host_.signalName(sig));
    end(128 + sig, true, sig);
}

void Machine::endWithMessage(const std::string& text) {
    console_.flushWithin(kOutputLimitMs);
    // A line of its own, after the progress dots of a transfer.
    std::string line = (console_.errorMidLine() ? "\npicdl: " : "picdl: ") + text + "\n";
    console_.write(DOS_STDERR, line.data(), line.size());
    trace_.note(clock_.now(), "machine: " + text);
    end(1, false);
}

bool Machine::nothingLeftToHappen() const {
    return clock_.moved() && clock_.nextEventTime() == kNever && !waitTimed_ &&
           !keyboard_.mayComeLater() && !onHostDevice();
}

DosSignalHandler Machine::signal(int sig, DosSignalHandler handler) {
    if (sig != DOS_SIGINT) return nullptr;
    DosSignalHandler previous = sigintHandler_;
    sigintHandler_ = handler;
    return previous;
}

int Machine::kbhit() {
    checkBreak();
    return keyboard_.hit() ? 0xFF : 0;
}

int Machine::getch() {
    checkBreak();
    for (;;) {
        int key = keyboard_.read();
        if (key >= 0) return key;
        // DOS would wait for good; with no key ever to come (input ended,
        // script spent) the read gives 0 instead of hanging the machine.
        if (!keyboard_.mayComeLater()) return 0;
        idle();
    }
}

void Machine::delay(uint16_t ms) {
    checkBreak();
    waitTimed_ = true;
    console_.idle();
    waitUntil(clock_.now() + ms * kMilli, false);
    checkBreak();
}

void Machine::idle() {
    checkBreak();
    // Twice running, so that the whole span from one idle call to the next
    // is seen: a wait that times itself reads the tick count in it.
    quietIdles_ = nothingLeftToHappen() ? quietIdles_ + 1 : 0;
    if (quietIdles_ >= 2) endWithMessage(kNothingLeft);
    waitTimed_ = false;
    console_.idle();
    Nanos now = clock_.now();
    // Never past the next timer tick, so a wait that watches the tick count
    // moves on even when nothing else is due.
    Nanos until = std::min(clock_.nextEventTime(), bios_.nextTickTime(now));
    waitUntil(until, true);
    checkBreak();
}

void Machine::waitUntil(Nanos deadline, bool stopEarly) {
    if (clock_.moved())
        waitMoved(deadline, stopEarly);
    else
        waitReal(deadline, stopEarly);
}

void Machine::waitMoved(Nanos deadline, bool stopEarly) {
    for (;;) {
        Nanos next = clock_.nextEventTime();
        if (next > deadline) {
            clock_.advanceTo(deadline);
            deliverInterrupts();
            keepPace();
            return;
        }
        clock_.advanceTo(next);
        deliverInterrupts();
        keepPace();
        if (stopEarly) return;
    }
}

void Machine::waitReal(Nanos deadline, bool stopEarly) {
    // A program that asks to wait again right after characters came is
    // reading a stream. One that trickles in a character or a few at a time
    // (a serial driver that hands over each character) is looked at every
    // few character times rather than at each character. A far end that
    // writes in bursts wakes the machine at each burst, as any input does:
    // the next burst may be shorter than the last (the end of a packet), and
    // a timed look would see it late.
    if (stopEarly && lineStreaming_) {
        lineStreaming_ = false;
        if (device_->lastTaken() <= kStreamBatch) {
            const Nanos batch = std::min(kStreamBatch * uart_.characterTime(), kStreamBatchLimit);
            sleepReal(std::min(deadline, clock_.now() + batch), false, false);
        }
    }
    for (;;) {
        if (device_) device_->service();
        if (ending()) return;  // noticed by the caller, however long it meant to wait
        if (runDueDelivering() && stopEarly) {
            lineStreaming_ = onHostDevice();
            return;
        }
        Nanos now = clock_.now();
        if (now >= deadline) return;
        // A delay does not wake for characters from a host device: they wait
        // in the host's buffer and are taken in at its end, which the program
        // cannot tell apart from taking them in as they come.
        if (sleepReal(std::min(deadline, clock_.nextEventTime()), stopEarly, stopEarly) && stopEarly) {
            if (device_) device_->service();
            lineStreaming_ = runDueDelivering() && onHostDevice();
            return;
        }
    }
}

void Machine::keepPace() {
    // Sleeping is what costs here, not the emulation: the machine sleeps
    // only once it is a good stretch ahead, and then until it is a
    // millisecond ahead. Never catching up with the host's clock, it loses
    // no time to a sleep that ends late. A key or a signal ends the sleep
    // early.
    if (clock_.mode() != Clock::Mode::Paced) return;
    const Nanos ahead = clock_.aheadOfHost();
    if (ahead <= kPaceAhead) return;
    host_.sleep(ahead - kMilli, -1, keyboard_.pollDescriptor());
}

bool Machine::runDueDelivering() {
    // The clock is read once for as long as events fall due by then; events
    // they schedule for earlier still run in the same pass.
    bool ran = false;
    for (bool more = true; more;) {
        more = false;
        for (Nanos now = clock_.now(); clock_.runEarliestDueBy(now);) {
            more = ran = true;
            deliverInterrupts();
        }
    }
    return ran;
}

bool Machine::sleepReal(Nanos until, bool wakeOnKey, bool wakeOnLine) {
    Nanos now = clock_.now();
    if (until <= now) return false;
    int line = wakeOnLine && device_ ? device_->waitHandle() : -1;
    int key = wakeOnKey ? keyboard_.pollDescriptor() : -1;
    // To the nanosecond: a character at 115200 bit/s takes 87 us, and a wire
    // that hands over one character per wake-up would run at a fraction of
    // the line's speed if the sleep were rounded up to whole milliseconds.
    Nanos wait = std::min<Nanos>(until - now, 60 * kSecond);
    Host::Wake wake = host_.sleep(wait, line, key);
    // A signal (Ctrl-C, an ending) ends the sleep early too: it is noticed
    // by the caller.
    return wake == Host::Wake::Input || (wake == Host::Wake::Interrupted && (sigintPending_ || endingSignal_));
}

void Machine::write(int handle, const void* bytes, size_t count) { console_.write(handle, bytes, count); }

// DOS's packing, taken apart for the host. Fields DOS could not mean (a
// 13th month, a 25th hour) are refused as DOS refuses a bad date. No
// Ctrl-C is taken here: the program dates a file it still holds open.
int Machine::setFileTime(std::FILE* file, uint16_t date, uint16_t time) {
    if (!config_.fileDates) return 0;
    std::tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = (date >> 5 & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = time >> 5 & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0 || local.tm_hour > 23 || local.tm_min > 59 ||
        local.tm_sec > 59) {
        errno = EINVAL;
        return -1;
    }
    return host_.setFileTime(file, local) ? 0 : -1;
}

void Machine::exit(int status) {
    console_.flush();
    // A run whose output nobody read to the end did not complete.
    if (status == 0 && console_.closed()) endBySignal(host_.closedOutputSignal());
    end(status, false);
}

void Machine::abort() {
    console_.drop();
    console_.write(DOS_STDERR, DOS_ABORT_TEXT, sizeof DOS_ABORT_TEXT - 1);
    end(DOS_ABORT_STATUS, true);
}

void Machine::end(int status, bool abnormal, int signal) {
    // The UART goes on sending after the program has ended, as the chip
    // does: the line still carries what its holding and shift registers
    // hold, and what the wire holds back to keep the spacing.
    const Nanos sent = clock_.now() + 2 * uart_.characterTime();
    for (;;) {
        const Nanos held = device_ ? device_->heldUntil() : 0;
        const Nanos until = std::max(sent, held);
        if (((uart_.lsr() & kLsrTemt) && held == 0) || clock_.now() >= until || (device_ && device_->failure())) break;
        waitUntil(until, true);
    }
    trace_.flush();
    restoreHost();
    if (config_.testMode) throw ProgramEnd{status, abnormal, signal};
    if (signal) host_.dieOfSignal(signal);
    if (abnormal) std::_Exit(status);
    std::exit(status);
}

}  // namespace pc
