// picdl-camera: the simulated camera on a host serial device, in real time.
//
//     picdl-camera [--card DIR] [--options "OPTIONS"] [--trace FILE] [DEVICE]
//
// With a DEVICE (a real port, a USB serial adapter) the camera serves that
// device and sets its speed as the camera changes rate. Without one it
// creates a pty, prints the path of its slave side alone on the first line
// of standard output, and serves the master side: the program under test
// opens the slave and sets its speed there, and the camera reads that speed
// back for every character, so that the two ends running at different rates
// garble the line as a real one would.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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

#include "pc/clock.h"
#include "linux/host.h"
#include "linux/host_device.h"
#include "linux/host_signals.h"
#include "pc/trace.h"
#include "linuxrt/standard_fds.h"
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
    for (int sig : pc::DeferrableEndingSignals())
        if (sig != SIGPIPE) stops.push_back(sig);
    pc::CatchSignals(stops, OnStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // a full trace file loses the rest of the trace
}

const char kUsage[] = "usage: picdl-camera [--card DIR] [--options \"OPTIONS\"] [--trace FILE] [DEVICE]\n";

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "picdl-camera: %s\n", text.c_str());
    std::exit(1);
}

struct Arguments {
    std::string card;
    std::string options;
    std::string trace;
    std::string device;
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
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                std::exit(1);
            }
            *value = argv[++i];
        } else if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (word.starts_with("-") || !args.device.empty()) {
            std::fputs(kUsage, stderr);
            std::exit(1);
        } else {
            args.device = word;
        }
    }
    return args;
}

// The line the camera serves: a device it owns, or the master side of a pty
// whose slave side it keeps open, so that the master does not see a hangup
// each time a program closes the slave.
class Line {
public:

    explicit Line(const std::string& device) {
        std::string error;
        if (device.empty()) {
            openPty();
        } else {
            device_ = pc::HostDevice::Open(device, &error);
            if (!device_) Fail(error);
            fd_ = device_->fd();
        }
    }
    ~Line() {
        device_.reset();  // puts the device's settings back
        if (master_ >= 0) ::close(master_);
    }

    int fd() const { return fd_; }
    const std::string& path() const { return device_->path(); }
    bool isPty() const { return master_ >= 0; }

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
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            Fail(std::string("cannot create a pty: ") + std::strerror(errno));
        }
        const char* name = ::ptsname(master_);
        if (name == nullptr) Fail(std::string("cannot create a pty: ") + std::strerror(errno));
        std::string path = name;
        int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0) Fail("cannot open " + path + ": " + std::strerror(errno));
        // Raw from the start: a slave left echoing would send the camera's
        // own characters back to it while no program holds the line.
        std::string error;
        device_ = pc::HostDevice::Adopt(slave, path, &error);
        if (!device_) Fail(error);
        // Packet mode: a read of the master says when the slave side's
        // input was flushed, which a program does when it opens the line.
        int on = 1;
        if (::ioctl(master_, TIOCPKT, &on) != 0) Fail(std::string("cannot set up the pty: ") + std::strerror(errno));
        fd_ = master_;
    }

    std::unique_ptr<pc::HostDevice> device_;  // the device, or the pty's slave side
    int master_ = -1;
    int fd_ = -1;
    uint32_t followed_ = 0;
};

class Server {
public:
    Server(Line& line, sim::Card card, sim::Options options, pc::Trace& trace)
        : line_(line), card_(std::move(card)), options_(std::move(options)), trace_(trace),
          clock_(pc::Clock::Mode::Real) {
        powerOn();
    }

    void run() {
        while (!gStop) {
            pc::Nanos now = clock_.now();
            peerRate_ = line_.rate();
            if (line_.isPty()) camera_->setPeerRate(peerRate_);
            camera_->advance(now);
            line_.follow(camera_->rate());
            uint64_t next = camera_->nextEventTime();
            // Written out while the line is quiet, not between characters.
            if (next == UINT64_MAX || next > clock_.now() + 10 * pc::kMilli) trace_.flush();
            wait(next);
        }
    }

private:
    void powerOn() {
        camera_.emplace(card_, options_);
        camera_->setOutput([this](uint8_t value, uint32_t rate, uint64_t) { emit(value, rate); });
        camera_->setLog([this](uint64_t t, const std::string& text) { trace_.note(t, "camera: " + text); });
        line_.follow(camera_->rate());
    }

    void wait(uint64_t next) {
        pc::Nanos now = clock_.now();
        // Wake at least once a second, so a stop signal between the check and
        // the wait is seen soon.
        pc::Nanos span = next == UINT64_MAX || next > now + pc::kSecond ? pc::kSecond
                         : next > now                                  ? next - now
                                                                       : 0;
        timespec timeout{static_cast<time_t>(span / pc::kSecond), static_cast<long>(span % pc::kSecond)};
        pollfd ready{line_.fd(), POLLIN, 0};
        if (::ppoll(&ready, 1, &timeout, nullptr) <= 0) return;
        if (ready.revents & POLLIN) {
            receive();
        } else if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // A device that went away (an adapter pulled out): nothing more
            // will come.
            std::fprintf(stderr, "picdl-camera: %s hung up\n", line_.path().c_str());
            gStop = 1;
        }
    }

    void receive() {
        uint8_t buffer[257];
        ssize_t count = ::read(line_.fd(), buffer, sizeof buffer);
        if (count <= 0) return;
        ssize_t first = 0;
        if (line_.isPty()) {
            // In packet mode the first byte says what the read holds.
            if (buffer[0] != TIOCPKT_DATA) {
                if (buffer[0] & TIOCPKT_FLUSHREAD) programOpened();
                return;
            }
            first = 1;
        }
        uint32_t rate = line_.rate();
        if (line_.isPty()) camera_->setPeerRate(rate);
        for (ssize_t i = first; i < count; ++i) {
            pc::Nanos now = clock_.now();
            trace_.byte(now, pc::Trace::Direction::ToFarEnd, rate, buffer[i], rate != camera_->rate());
            camera_->receive(buffer[i], rate, now);
        }
    }

    // A program that opens the line finds the camera as if just switched
    // on, not at the link speed the one before it left.
    void programOpened() {
        if (!camera_->awake() && camera_->rate() == sim::wire::kPowerOnRate) return;
        trace_.note(clock_.now(), "a program opened the line: camera switched off and on");
        powerOn();
    }

    void emit(uint8_t value, uint32_t rate) {
        bool garbled = line_.isPty() && rate != peerRate_;
        uint8_t sent = garbled ? pc::GarbledAtWrongRate(value) : value;
        trace_.byte(clock_.now(), pc::Trace::Direction::FromFarEnd, rate, value, garbled);
        // A full buffer means nobody reads the line: the character is lost,
        // as it would be on a cable with no one at the other end.
        if (::write(line_.fd(), &sent, 1) != 1 && !lostNoted_) {
            lostNoted_ = true;
            trace_.note(clock_.now(), "nobody is reading " + line_.path() + ": characters lost");
        }
    }

    Line& line_;
    const sim::Card card_;
    const sim::Options options_;
    std::optional<sim::Camera> camera_;
    pc::Trace& trace_;
    pc::Clock clock_;
    uint32_t peerRate_ = 0;
    bool lostNoted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    linuxrt::EnsureStandardDescriptors();
    Arguments args = ParseArguments(argc, argv);
    std::string error;
    std::optional<sim::Card> card = sim::LoadCard(args.card.empty() ? sim::DefaultCardDir() : args.card, &error);
    if (!card) Fail(error);
    std::optional<sim::Options> options = sim::ParseOptions(args.options, &error);
    if (!options) Fail(error);

    CatchStopSignals();
    std::optional<pc::Trace> trace;
    try {
        trace.emplace(pc::LinuxTraceFile(args.trace));
    } catch (const std::system_error& e) {
        Fail(e.what());
    }
    Line line(args.device);
    if (line.isPty()) {
        std::printf("%s\n", line.path().c_str());
    } else {
        std::printf("serving %s\n", line.path().c_str());
    }
    std::fflush(stdout);

    Server server(line, std::move(*card), std::move(*options), *trace);
    server.run();
    return 0;
}
