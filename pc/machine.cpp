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
                               : Console::host(host_.consoleOutput(DOS_STDOUT), host_.consoleOutput(DOS_STDERR))),
      loop_(clock_, host_,
            RunLoop::Board{[this] { deliverInterrupts(); }, [this] { return sigintPending_ || ending_; },
                           [this] { return ending(); }}) {
    loop_.setKeys(&keyboard_);
    // Current before the keyboard is switched, so that a host signal from
    // here on finds the machine that puts it back.
    makeCurrent();
    console_.giveUpWritesWhen(&ending_);
    bus_.map(kPicCommand, 2, [this](uint16_t port) { return pic_.read(port); },
             [this](uint16_t port, uint8_t value) { pic_.write(port, value); });
    try {
        if (config.hostKeyboard) keyboard_.useHost(host_.keyboard());
    } catch (...) {
        Machine* self = this;
        g_current.compare_exchange_strong(self, nullptr);
        WithdrawEndingTarget(this);
        throw;
    }
}

Machine::~Machine() {
    // A wire the machine does not own may already be gone (a test's own);
    // its owner puts its device back. The device was set up after the
    // keyboard, so it goes back first.
    if (InputSource* input = ownedWire_ ? ownedWire_->input() : nullptr) input->restore();
    keyboard_.restoreTerminal();
    Machine* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    WithdrawEndingTarget(this);
}

Machine* Machine::current() { return g_current.load(); }

void Machine::makeCurrent() {
    g_current.store(this);
    RegisterEndingTarget(this);
}

void Machine::connect(Wire& wire) {
    // The UART answers on the bus only once a line is wired to it: a machine
    // without one has no port at 0x3E8, and the BIOS table says so.
    if (!wire_)
        bus_.map(kCom3Base, kUartRegisterCount,
                 [this](uint16_t port) { return uart_.read(static_cast<uint8_t>(port - kCom3Base)); },
                 [this](uint16_t port, uint8_t value) { uart_.write(static_cast<uint8_t>(port - kCom3Base), value); });
    wire_ = &wire;
    loop_.setLine(wire.input());
    wire.connect(&uart_);
    uart_.attach(&wire);
    bios_.setSerialPort(2, kCom3Base);
}

void Machine::connect(std::unique_ptr<Wire> wire) {
    connect(*wire);
    ownedWire_ = std::move(wire);
}

// In the reverse order of setting up (the keyboard with the machine, the
// device at the first use of the port): what was found first is what stays.
void Machine::restoreHost() {
    if (InputSource* line = loop_.line()) {
        line->finishOutput(kDeviceOutputLimit);
        line->restore();
    }
    keyboard_.restoreTerminal();
}

void Machine::restoreHostFromSignal() {
    if (InputSource* line = loop_.line()) line->restore();
    keyboard_.restoreTerminal();
    trace_.flushFromSignal();
}

void Machine::sayNotices() {
    InputSource* line = loop_.line();
    if (!line) return;
    const std::string notice = line->takeNotice();
    if (!notice.empty()) console_.write(DOS_STDERR, notice.data(), notice.size());
}

void Machine::makeWire() {
    WireSource source = std::move(wireSource_);
    wireSource_ = nullptr;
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
    if (wireSource_ && segment == kBiosSegment && offset < kBiosSerialTable + 2 * kBiosSerialEntries) makeWire();
}

void Machine::reachPortByAddress(uint16_t port) {
    if (wireSource_ && port >= kCom3Base && port < kCom3Base + kUartRegisterCount) makeWire();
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
    sayNotices();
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

bool Machine::endingFromHost(Ending ending, Nanos hostNow) {
    if (!ending_) {
        endingAt_ = hostNow;
        raiseEnding(ending);
        return false;
    }
    return hostNow - endingAt_ >= kStuckAfter;
}

void Machine::checkBreak() {
    if (ending_) endBy(pendingEnding());
    if (console_.closed()) endBy(host_.closedOutputEnding());
    if (const char* failure = loop_.lineFailure()) endWithMessage(failure);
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

void Machine::endBy(Ending ending) {
    if (!console_.closed()) console_.flushWithin(kOutputLimitMs);
    trace_.note(clock_.now(), "machine: ended by " + host_.endingName(ending));
    end(host_.endingStatus(ending), true, ending);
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
           !keyboard_.mayComeLater() && !loop_.lineOutside();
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
    inputWaitFrom_ = kNever;
    console_.idle();
    loop_.waitUntil(clock_.now() + ms * kMilli, false, inputWaitFrom_);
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
    if (inputWaitFrom_ == kNever) inputWaitFrom_ = now;
    // Never past the next timer tick, so a wait that watches the tick count
    // moves on even when nothing else is due.
    Nanos until = std::min(clock_.nextEventTime(), bios_.nextTickTime(now));
    loop_.waitUntil(until, true, inputWaitFrom_);
    checkBreak();
}

void Machine::write(int handle, const void* bytes, size_t count) { console_.write(handle, bytes, count); }

// The date as the host's local time, to the second. Fields DOS could not
// mean (a 13th month, a 25th hour) are refused as DOS refuses a bad date.
// No Ctrl-C is taken here: the program dates a file it still holds open.
int Machine::setFileTime(std::FILE* file, const dos_ftime& when) {
    if (!config_.fileDates) return 0;
    if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || when.hour > 23 || when.minute > 59 ||
        when.second > 59) {
        errno = EINVAL;
        return -1;
    }
    std::tm local{};
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    local.tm_isdst = -1;
    return host_.setFileTime(file, local) ? 0 : -1;
}

void Machine::exit(int status) {
    console_.flush();
    // A run whose output nobody read to the end did not complete.
    if (status == 0 && console_.closed()) endBy(host_.closedOutputEnding());
    end(status, false);
}

void Machine::abort() {
    console_.drop();
    console_.write(DOS_STDERR, DOS_ABORT_TEXT, sizeof DOS_ABORT_TEXT - 1);
    end(DOS_ABORT_STATUS, true);
}

void Machine::end(int status, bool abnormal, Ending ending) {
    // The UART goes on sending after the program has ended, as the chip
    // does: the line still carries what its holding and shift registers
    // hold, and what the wire holds back to keep the spacing.
    loop_.drain(clock_.now() + 2 * uart_.characterTime(), [this] { return (uart_.lsr() & kLsrTemt) != 0; });
    trace_.flush();
    restoreHost();
    if (config_.testMode) throw ProgramEnd{status, abnormal, ending};
    if (ending != Ending::None) host_.endBy(ending);
    if (abnormal) std::_Exit(status);
    std::exit(status);
}

}  // namespace pc
