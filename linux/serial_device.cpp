#include "linux/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace linuxhost {

namespace {

struct SpeedEntry {
    uint32_t bitRate;
    speed_t speed;
};

// Every rate a divisor of 115200 can give that the host has a setting for,
// and the faster ones a USB adapter offers.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},       {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
};

bool SpeedFor(uint32_t bitRate, speed_t* speed) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.bitRate == bitRate) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

uint32_t RateFor(speed_t speed) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.speed == speed) return entry.bitRate;
    }
    return 0;
}

std::string PortList() {
    std::vector<std::string> devices = ExistingSerialDevices();
    if (devices.empty()) return "this machine has no serial device";
    std::string list = "serial devices here: ";
    for (size_t i = 0; i < devices.size(); ++i) list += (i ? ", " : "") + devices[i];
    return list;
}

std::string Reason(const std::string& path, int error) {
    std::string text = "cannot open " + path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        text += " (add yourself to the group that owns it, often dialout)";
    } else if (error == ENOENT) {
        text += " (" + PortList() + ")";
    }
    return text;
}

// A name's trailing number, where it has one, counts as a number: ttyS2
// before ttyS10.
bool NameBefore(const std::string& a, const std::string& b) {
    const size_t aDigits = a.size() - (a.find_last_not_of("0123456789") + 1);
    const size_t bDigits = b.size() - (b.find_last_not_of("0123456789") + 1);
    const std::string aStem = a.substr(0, a.size() - aDigits), bStem = b.substr(0, b.size() - bDigits);
    if (aStem != bStem || aDigits == 0 || bDigits == 0) return a < b;
    return aDigits != bDigits ? aDigits < bDigits : a < b;
}

// The names in folder that begin with prefix, in NameBefore's order.
std::vector<std::string> Names(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

// A built-in port's UART: the driver registers ttyS ports that have
// none, with the type 0.
bool HasUart(const std::string& sysRoot, const std::string& name) {
    const std::string tty = sysRoot + "/class/tty/" + name;
    std::error_code error;
    if (!std::filesystem::exists(tty + "/device", error)) return false;
    std::ifstream typeFile(tty + "/type");
    int type = 0;
    return typeFile >> type && type != 0;
}

// A pty whose other side closed reads as EIO, a serial device that was
// unplugged as end of file (error 0); either way nothing more comes.
std::string FailureReason(int error) {
    return error == 0 || error == EIO ? "the device hung up" : std::strerror(error);
}

// The terminal the program itself runs in, when path names it: the device
// of standard input, output or error, or the controlling terminal (by
// /dev/tty or by its own name). Taken as the camera, the program would make
// the user's terminal raw under the shell and read its own keys as replies.
// Found by the device number alone, nothing opened but /dev/tty itself.
const char* OwnTerminal(const std::string& path) {
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return nullptr;
    static const char* const kStreams[] = {"standard input", "standard output", "standard error"};
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat stream {};
        if (::isatty(fd) && ::fstat(fd, &stream) == 0 && stream.st_rdev == device.st_rdev)
            return kStreams[fd];
    }
    struct stat tty {};
    if (::stat("/dev/tty", &tty) == 0 && tty.st_rdev == device.st_rdev) return "the controlling terminal";
    int controlling = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (controlling < 0) return nullptr;
    unsigned int real = 0;
    const bool known = ::ioctl(controlling, TIOCGDEV, &real) == 0;
    ::close(controlling);
    if (known && makedev(major(real), minor(real)) == device.st_rdev) return "the controlling terminal";
    return nullptr;
}

}  // namespace

std::vector<std::string> ExistingSerialDevices(const std::string& devRoot, const std::string& sysRoot) {
    std::vector<std::string> devices;
    std::vector<std::string> named;  // the devices a by-id name points to
    const std::string byId = devRoot + "/serial/by-id";
    std::error_code error;
    for (const std::string& name : Names(byId, "")) {
        const std::filesystem::path target = std::filesystem::canonical(byId + "/" + name, error);
        if (error) continue;
        const std::string device = devRoot + "/" + target.filename().string();
        named.push_back(device);
        devices.push_back(byId + "/" + name + " -> " + device);
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string& name : Names(devRoot, prefix)) {
            const std::string device = devRoot + "/" + name;
            if (std::find(named.begin(), named.end(), device) == named.end()) devices.push_back(device);
        }
    }
    for (const std::string& name : Names(devRoot, "ttyS"))
        if (HasUart(sysRoot, name)) devices.push_back(devRoot + "/" + name);
    return devices;
}

HostDevice::HostDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

HostDevice::~HostDevice() {
    restore();
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<HostDevice> HostDevice::Open(const std::string& path, std::string* error) {
    if (const char* which = OwnTerminal(path)) {
        *error = "cannot open " + path + ": it is the terminal this program runs in (" + which +
                 "), not a serial device";
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = Reason(path, errno);
        return nullptr;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        *error = "cannot open " + path + ": not a serial device";
        return nullptr;
    }
    // The lock keeps out a second program of ours whoever runs it; TIOCEXCL
    // also keeps out other programs, but not root, and ptys ignore it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int lockError = errno;
        ::close(fd);
        *error = lockError == EWOULDBLOCK ? "cannot open " + path + ": in use by another program"
                                          : Reason(path, lockError);
        return nullptr;
    }
    ::ioctl(fd, TIOCEXCL);
    std::unique_ptr<HostDevice> device(new HostDevice(fd, path));
    if (!device->prepare(error)) return nullptr;
    return device;
}

std::unique_ptr<HostDevice> HostDevice::Adopt(int fd, const std::string& path, std::string* error) {
    std::unique_ptr<HostDevice> device(new HostDevice(fd, path));
    if (!device->prepare(error)) return nullptr;
    return device;
}

bool HostDevice::prepare(std::string* error) {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) {
        *error = Reason(path_, errno);
        restored_ = 1;  // nothing was changed, so nothing to put back
        return false;
    }
    saved_ = std::make_unique<termios>(settings);
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With MIN 1 an empty device reads as EAGAIN (the descriptor is
    // non-blocking) and end of file means a hangup; MIN 0 would read as end
    // of file whenever nothing is there.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
        *error = Reason(path_, errno);
        return false;
    }
    // Bytes that reached the host before the run are not on the line now:
    // a UART just opened has nothing in it.
    ::tcflush(fd_, TCIFLUSH);
    return true;
}

bool HostDevice::setLine(const pc::LineSettings& line, std::string* error) {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) {
        *error = path_ + ": " + std::strerror(errno);
        return false;
    }
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (line.dataBits) {
        case 5: settings.c_cflag |= CS5; break;
        case 6: settings.c_cflag |= CS6; break;
        case 7: settings.c_cflag |= CS7; break;
        default: settings.c_cflag |= CS8; break;
    }
    switch (line.parity) {
        case 'O': settings.c_cflag |= PARENB | PARODD; break;
        case 'E': settings.c_cflag |= PARENB; break;
        case 'M': settings.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 'S': settings.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (line.stopBits == 2) settings.c_cflag |= CSTOPB;

    bool speedSet = true;
    if (line.bitRate != 0) {
        speed_t speed;
        if (SpeedFor(line.bitRate, &speed)) {
            ::cfsetispeed(&settings, speed);
            ::cfsetospeed(&settings, speed);
        } else {
            *error = path_ + ": no host setting for " + std::to_string(line.bitRate) +
                     " bit/s; the speed stays at " +
                     std::to_string(RateFor(::cfgetospeed(&settings))) + " bit/s";
            speedSet = false;
        }
    }
    // Wait for what is still going out, so that it leaves at the old speed.
    if (::tcsetattr(fd_, TCSADRAIN, &settings) != 0) {
        *error = path_ + ": " + std::strerror(errno);
        return false;
    }
    return speedSet;
}

pc::LineSettings HostDevice::line() const {
    pc::LineSettings line;
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) return line;
    line.bitRate = RateFor(::cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
        case CS5: line.dataBits = 5; break;
        case CS6: line.dataBits = 6; break;
        case CS7: line.dataBits = 7; break;
        default: line.dataBits = 8; break;
    }
    if (!(settings.c_cflag & PARENB)) {
        line.parity = 'N';
    } else if (settings.c_cflag & CMSPAR) {
        line.parity = (settings.c_cflag & PARODD) ? 'M' : 'S';
    } else {
        line.parity = (settings.c_cflag & PARODD) ? 'O' : 'E';
    }
    line.stopBits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

void HostDevice::setModemLines(bool dtr, bool rts) {
    int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int drop = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    // A pty has no modem lines and fails these; that is not an error here.
    if (raise != 0) ::ioctl(fd_, TIOCMBIS, &raise);
    if (drop != 0) ::ioctl(fd_, TIOCMBIC, &drop);
}

void HostDevice::finishOutput(pc::Nanos limit) {
    // Not tcdrain: it waits for ever on a device whose output is held.
    for (pc::Nanos waited = 0; waited < limit; waited += pc::kMilli) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        timespec pause{0, static_cast<long>(pc::kMilli)};
        ::nanosleep(&pause, nullptr);
    }
}

void HostDevice::restore() {
    if (restored_ || fd_ < 0) return;
    restored_ = 1;
    if (saved_) ::tcsetattr(fd_, TCSANOW, saved_.get());
    ::ioctl(fd_, TIOCNXCL);
}

pc::SerialDevice::Sent HostDevice::send(uint8_t value, std::string* failure) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        ssize_t written = ::write(fd_, &value, 1);
        if (written == 1) return Sent::Done;
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) {
            *failure = FailureReason(errno);
            return Sent::Failed;
        }
        // The host's output buffer is full: give it a moment to drain.
        pollfd ready{fd_, POLLOUT, 0};
        ::poll(&ready, 1, 100);
    }
    return Sent::Full;
}

bool HostDevice::take(std::vector<uint8_t>* into, std::string* failure) {
    uint8_t buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count > 0) {
            into->insert(into->end(), buffer, buffer + count);
            // A read that did not fill the buffer took all there was: no
            // second read just to hear that nothing is left.
            if (static_cast<size_t>(count) < sizeof buffer) return true;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) return true;
        *failure = FailureReason(count == 0 ? 0 : errno);
        return false;
    }
}

}  // namespace linuxhost
