// picdl-camera: the simulated camera on a host serial device, in real time.
//
//     picdl-camera [--card DIR] [--options "OPTIONS"] [--trace FILE] [--each-byte] [DEVICE]
//
// With a DEVICE (a real port, a USB serial adapter) the camera serves that
// device and sets its speed as the camera changes rate. Without one it
// creates a pty, prints the path of its slave side alone on the first line
// of standard output, and serves the master side: the program under test
// opens the slave and sets its speed there, and the camera reads that speed
// back whenever it can have changed, so that the two ends running at
// different rates garble the line as a real one would. The camera is never
// faster than the line: it hands the host each character no sooner than its
// stop bit would arrive, what the line carries in 10 ms in one write at the
// time the last of them arrives (or, with --each-byte, every character at its
// own time, as a UART driver with a one-character FIFO trigger passes them
// on). A program that opens the pty finds the camera as if switched on.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "linux/endings.h"
#include "linux/host.h"
#include "linux/program_path.h"
#include "linux/serial_device.h"
#include "linux/standard_fds.h"
#include "pc/clock.h"
#include "pc/trace.h"
#include "pc/wire.h"
#include "sim/camera.h"
#include "sim/card.h"
#include "sim/options.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnStopSignal(int) { gStop = 1; }

// Every signal that would end the process stops the camera instead, so that
// the device gets its settings back and the trace is written whole.
// Without SA_RESTART, so that the wait in ppoll ends at the signal.
void CatchStopSignals() {
    std::vector<int> stops{SIGINT};
    for (int sig : linuxhost::DeferrableEndingSignals())
        if (sig != SIGPIPE) stops.push_back(sig);
    linuxhost::CatchSignals(stops, OnStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // a full trace file loses the rest of the trace
}

const char kUsage[] = "usage: picdl-camera [--card DIR] [--options \"OPTIONS\"] [--trace FILE] [--each-byte] [DEVICE]\n";

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "picdl-camera: %s\n", text.c_str());
    std::exit(1);
}

// A bad command line: what is wrong with it and the usage, in one line.
[[noreturn]] void BadArgument(const std::string& text) {
    std::fprintf(stderr, "picdl-camera: %s; %s", text.c_str(), kUsage);
    std::exit(1);
}

struct Arguments {
    std::string card;
    std::string options;
    std::string trace;
    std::string device;
    bool eachByte = false;
};

Arguments ParseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string* value = nullptr;
        if (word == "--card") value = &args.card;
        else if (word == "--options") value = &args.options;
        else if (word == "--trace") value = &args.trace;
        if (value) {
            if (i + 1 >= argc) BadArgument(word + " wants an operand");
            *value = argv[++i];
        } else if (word == "--each-byte") {
            args.eachByte = true;
        } else if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (word.starts_with("-")) {
            BadArgument("unknown option " + word);
        } else if (!args.device.empty()) {
            BadArgument("one device only, not also " + word);
        } else {
            args.device = word;
        }
    }
    return args;
}

// The port the camera serves: a device it owns, or the master side of a pty.
// The camera holds no descriptor of the pty's slave side, so that the master
// shows whether a program holds the line: it reports a hang-up while no
// program has the slave open. The slave's settings are read and set through
// the master.
class Port {
public:
    explicit Port(const std::string& device) {
        std::string error;
        if (device.empty()) {
            openPty();
        } else {
            device_ = linuxhost::HostDevice::Open(device, &error);
            if (!device_) Fail(error);
        }
    }
    ~Port() { device_.reset(); }  // puts the device's settings back

    int fd() const { return device_->fd(); }
    const std::string& path() const { return device_->path(); }
    bool isPty() const { return pty_; }

    // The rate the line runs at now: on a pty, what the program last set on
    // the slave side.
    uint32_t rate() const { return device_->line().bitRate; }
    // A device's speed follows the camera's; a pty's is the program's.
    void follow(uint32_t cameraRate) {
        if (isPty() || cameraRate == followed_) return;
        followed_ = cameraRate;
        std::string error;
        if (!device_->setLine(pc::LineSettings{cameraRate, 8, 'N', 1}, &error)) {
            std::fprintf(stderr, "picdl-camera: %s\n", error.c_str());
        }
    }

private:
    void openPty() {
        int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            Fail(std::string("cannot create a pty: ") + std::strerror(errno));
        }
        const char* name = ::ptsname(master);
        if (name == nullptr) Fail(std::string("cannot create a pty: ") + std::strerror(errno));
        // Raw from the start, set through the master: a slave left echoing
        // would send the camera's own characters back to it.
        std::string error;
        device_ = linuxhost::HostDevice::Adopt(master, name, &error);
        if (!device_) Fail(error);
        // Packet mode: a read of the master says when the slave's settings
        // or buffers were touched, apart from the data.
        int on = 1;
        if (::ioctl(master, TIOCPKT, &on) != 0) Fail(std::string("cannot set up the pty: ") + std::strerror(errno));
        // With EXTPROC each change of the slave's settings is announced in
        // packet mode too, for as long as the program keeps it.
        termios settings{};
        if (::tcgetattr(master, &settings) == 0) {
            settings.c_lflag |= EXTPROC;
            ::tcsetattr(master, TCSANOW, &settings);
        }
        pty_ = true;
    }

    std::unique_ptr<linuxhost::HostDevice> device_;  // the device, or the pty's master side
    bool pty_ = false;
    uint32_t followed_ = 0;
};

class Server {
public:
    Server(Port& port, sim::Card card, sim::Options options, pc::Trace& trace, bool eachByte)
        : port_(port), card_(std::move(card)), options_(std::move(options)), trace_(trace),
          clock_(pc::Clock::Mode::Real), stretch_(eachByte ? 0 : kStretch) {
        powerOn();
        readSettings();
    }

    void run() {
        while (!gStop) {
            camera_->advance(clock_.now());
            // The characters that arrive within a stretch of the first one
            // not yet handed over go to the host in one write, at the time
            // the last of them arrives: batching delays a character, it
            // never brings one forward. A batch ends where the rate changes,
            // so that a device's speed follows between two writes.
            if (camera_->sending()) {
                const pc::Nanos horizon = (out_.empty() ? camera_->nextEventTime() : outFirst_) + stretch_;
                const uint32_t rate = camera_->rate();
                while (camera_->sending() && camera_->nextEventTime() <= horizon && camera_->rate() == rate)
                    camera_->advance(camera_->nextEventTime());
            }
            if (!out_.empty() && outLast_ <= clock_.now()) writeOut();
            if (out_.empty()) port_.follow(camera_->rate());
            const uint64_t next = out_.empty() ? camera_->nextEventTime() : outLast_;
            // Written out while the line is quiet, not between characters.
            if (next == UINT64_MAX || next > clock_.now() + 10 * pc::kMilli) trace_.flush();
            wait(next);
        }
    }

private:
    // How much of what the line carries the camera hands the host at once.
    static constexpr pc::Nanos kStretch = 10 * pc::kMilli;
    // How often a pty with no program on it is looked at again.
    static constexpr pc::Nanos kVacantPoll = 5 * pc::kMilli;

    void powerOn() {
        camera_.emplace(card_, options_);
        camera_->setOutput([this](uint8_t value, uint32_t rate, uint64_t completion) { emit(value, rate, completion); });
        camera_->setLog([this](uint64_t t, const std::string& text) { trace_.note(t, "camera: " + text); });
        port_.follow(camera_->rate());
    }

    // The pty's settings are read when they can have changed: at the start,
    // when the program sends (it sets its speed before it writes at it), and
    // when packet mode says the slave's settings or buffers were touched.
    void readSettings() {
        peerRate_ = port_.rate();
        if (port_.isPty()) camera_->setPeerRate(peerRate_);
    }

    void wait(uint64_t next) {
        pc::Nanos now = clock_.now();
        // Wake at least once a second, so a stop signal between the check and
        // the wait is seen soon.
        pc::Nanos span = next == UINT64_MAX || next > now + pc::kSecond ? pc::kSecond
                         : next > now                                  ? next - now
                                                                       : 0;
        // A pty with no program on it reports its hang-up at once at every
        // poll: then a plain sleep, and a look, until a program opens it.
        if (vacant_) {
            span = std::min(span, kVacantPoll);
            timespec pause{0, static_cast<long>(span)};
            ::ppoll(nullptr, 0, &pause, nullptr);
            span = 0;
        }
        timespec timeout{static_cast<time_t>(span / pc::kSecond), static_cast<long>(span % pc::kSecond)};
        pollfd ready{port_.fd(), POLLIN, 0};
        if (::ppoll(&ready, 1, &timeout, nullptr) < 0) return;
        if (port_.isPty()) {
            const bool hungUp = ready.revents & POLLHUP;
            if (hungUp && !vacant_) {
                vacant_ = true;
                trace_.note(clock_.now(), "the program closed the line");
            } else if (!hungUp && vacant_) {
                vacant_ = false;
                programOpened();
            }
            if (vacant_) return;
        }
        if (ready.revents & POLLIN) {
            receive();
        } else if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // A device that went away (an adapter pulled out): nothing more
            // will come.
            std::fprintf(stderr, "picdl-camera: %s hung up\n", port_.path().c_str());
            gStop = 1;
        }
    }

    void receive() {
        uint8_t buffer[4097];
        ssize_t count = ::read(port_.fd(), buffer, sizeof buffer);
        if (count <= 0) return;
        ssize_t first = 0;
        if (port_.isPty()) {
            // In packet mode the first byte says what the read holds: data,
            // or news of the slave's settings or buffers. A flush is no
            // news of a new program: programs flush when they change speed.
            if (buffer[0] != TIOCPKT_DATA) {
                readSettings();
                return;
            }
            first = 1;
        }
        readSettings();
        for (ssize_t i = first; i < count; ++i) {
            pc::Nanos now = clock_.now();
            trace_.byte(now, pc::Trace::Direction::ToFarEnd, peerRate_, buffer[i], peerRate_ != camera_->rate());
            camera_->receive(buffer[i], peerRate_, now);
        }
    }

    // A program that opens the line finds the camera as if just switched
    // on, as a real camera sees DTR rise; one that keeps the line open
    // across runs finds it as the last run left it.
    void programOpened() {
        readSettings();
        if (!camera_->awake() && camera_->rate() == sim::wire::kPowerOnRate) return;
        trace_.note(clock_.now(), "a program opened the line: camera switched off and on");
        out_.clear();
        powerOn();
        readSettings();
    }

    void emit(uint8_t value, uint32_t rate, uint64_t completion) {
        bool garbled = port_.isPty() && rate != peerRate_;
        if (out_.empty()) outFirst_ = completion;
        outLast_ = completion;
        out_.push_back(garbled ? pc::GarbledAtWrongRate(value) : value);
        trace_.byte(completion, pc::Trace::Direction::FromFarEnd, rate, value, garbled);
    }

    void writeOut() {
        size_t done = 0;
        while (done < out_.size()) {
            ssize_t written = ::write(port_.fd(), out_.data() + done, out_.size() - done);
            if (written > 0) {
                done += static_cast<size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            // A full buffer means nobody reads the line: the characters are
            // lost, as they would be on a cable with no one at the other end.
            if (!lostNoted_) {
                lostNoted_ = true;
                trace_.note(clock_.now(), "nobody is reading " + port_.path() + ": characters lost");
            }
            break;
        }
        out_.clear();
    }

    Port& port_;
    const sim::Card card_;
    const sim::Options options_;
    std::optional<sim::Camera> camera_;
    pc::Trace& trace_;
    pc::Clock clock_;
    const pc::Nanos stretch_;        // of one write to the host
    uint32_t peerRate_ = 0;
    bool vacant_ = false;            // a pty that no program holds
    std::vector<uint8_t> out_;       // characters for the host's next write
    pc::Nanos outFirst_ = 0;         // when the first and the last of them arrive
    pc::Nanos outLast_ = 0;
    bool lostNoted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    linuxhost::EnsureStandardDescriptors();
    Arguments args = ParseArguments(argc, argv);
    std::string error;
    std::optional<sim::Card> card = sim::LoadCard(args.card.empty() ? sim::CardDirFor(linuxhost::ProgramPath(), sim::kInstalledCard) : args.card, &error);
    if (!card) Fail(error);
    std::optional<sim::Options> options = sim::ParseOptions(args.options, &error);
    if (!options) Fail(error);

    CatchStopSignals();
    std::optional<pc::Trace> trace;
    try {
        trace.emplace(linuxhost::TraceFileAt(args.trace, "picdl-camera"));
    } catch (const std::system_error& e) {
        Fail(e.what());
    }
    Port port(args.device);
    if (port.isPty()) {
        std::printf("%s\n", port.path().c_str());
    } else {
        std::printf("serving %s\n", port.path().c_str());
    }
    std::fflush(stdout);

    Server server(port, std::move(*card), std::move(*options), *trace, args.eachByte);
    server.run();
    return 0;
}
