// The host-device wire on a pty, under the virtual clock: what the UART's
// settings become on the device, how arrivals are paced into the UART, and
// what happens when the far side goes away.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linux/serial_device.h"
#include "pc/device_wire.h"
#include "pc/machine.h"

namespace pc {
namespace {

using linuxhost::HostDevice;

// A pty whose slave side the wire opens as its device.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
        slave = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
};

struct Arrival {
    uint8_t value;
    uint32_t rate;
    Nanos at;
    bool operator==(const Arrival&) const = default;
};

class Recorder : public WireEnd {
public:
    explicit Recorder(Clock& clock) : clock_(clock) {}
    void lineReceive(uint8_t value, uint32_t senderRate) override { got.push_back({value, senderRate, clock_.now()}); }
    // A UART whose handler reads each character at once, or one never read.
    bool receiveReady() const override { return readsAtOnce; }
    bool readsAtOnce = true;
    std::vector<Arrival> got;

private:
    Clock& clock_;
};

std::unique_ptr<HostDevice> OpenOrFail(const std::string& path) {
    std::string error;
    auto device = HostDevice::Open(path, &error);
    EXPECT_NE(device, nullptr) << error;
    return device;
}

// The devices a missing one is answered with, from a made-up /dev and
// /sys: USB adapters by their by-id names with what each points to, one
// that has no such name by its own, and the built-in ports that have a
// UART; never a by-id name whose device is gone, nor a ttyS port the
// driver registered without a UART.
TEST(SerialDevices, ThoseThatExistAreNamedAndNoneOpened) {
    namespace fs = std::filesystem;
    char made[] = "/tmp/picdl-devices-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string root = made, dev = root + "/dev", sys = root + "/sys";
    fs::create_directories(dev + "/serial/by-id");
    // Devices as FIFOs with no writer: one opened to be looked at would
    // hang the test.
    for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS10"})
        ASSERT_EQ(mkfifo((dev + "/" + name).c_str(), 0600), 0) << name;
    fs::create_symlink("../../ttyUSB10", dev + "/serial/by-id/usb-Maker_Adapter_A1-if00-port0");
    fs::create_symlink("../../ttyACM0", dev + "/serial/by-id/usb-Maker_Modem_B2-if00");
    fs::create_symlink("../../ttyUSB7", dev + "/serial/by-id/usb-Maker_Gone_C3-if00-port0");
    const struct {
        const char* name;
        bool device;
        const char* type;
    } ports[] = {{"ttyS0", true, "4\n"},  {"ttyS1", true, "0\n"},   {"ttyS2", true, "4\n"},
                 {"ttyS3", false, "4\n"}, {"ttyS10", true, "16\n"}};
    for (const auto& port : ports) {
        const std::string tty = sys + "/class/tty/" + port.name;
        fs::create_directories(tty);
        if (port.device) fs::create_directories(tty + "/device");
        std::ofstream(tty + "/type") << port.type;
    }
    EXPECT_EQ(linuxhost::ExistingSerialDevices(dev, sys),
              (std::vector<std::string>{dev + "/serial/by-id/usb-Maker_Adapter_A1-if00-port0 -> " + dev + "/ttyUSB10",
                                        dev + "/serial/by-id/usb-Maker_Modem_B2-if00 -> " + dev + "/ttyACM0",
                                        dev + "/ttyUSB0", dev + "/ttyUSB2", dev + "/ttyS0", dev + "/ttyS2",
                                        dev + "/ttyS10"}));
    EXPECT_TRUE(linuxhost::ExistingSerialDevices(root + "/none", root + "/none").empty());
    fs::remove_all(root);
}

// A pty keeps speed and stop bits; it holds every character to 8 bits with
// no parity, so the other framing shows only on a real port.
TEST(HostDevice, TakesTheUartsSpeedAndStopBits) {
    Pty pty;
    auto device = OpenOrFail(pty.slave);
    ASSERT_TRUE(device);
    const LineSettings cases[] = {
        {19200, 8, 'N', 1}, {4800, 8, 'N', 2}, {300, 8, 'N', 1}, {57600, 8, 'N', 2}, {115200, 8, 'N', 1},
    };
    for (const LineSettings& want : cases) {
        std::string error;
        EXPECT_TRUE(device->setLine(want, &error)) << error;
        LineSettings got = device->line();
        EXPECT_EQ(got, want) << want.bitRate << " bit/s, " << int(want.stopBits) << " stop bits";
    }
}

// A device found with flow control on and bytes waiting from before the
// run is opened raw, with neither flow control, and with nothing to read.
TEST(HostDevice, OpensWithoutFlowControlOrWhatCameBefore) {
    Pty pty;
    int other = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    termios found{};
    ASSERT_EQ(tcgetattr(other, &found), 0);
    found.c_iflag |= IXON | IXOFF | IXANY;
    found.c_cflag |= CRTSCTS;
    ASSERT_EQ(tcsetattr(other, TCSANOW, &found), 0);
    ASSERT_EQ(write(pty.master, "stale\n", 6), 6);
    usleep(20 * 1000);

    auto device = OpenOrFail(pty.slave);
    ASSERT_TRUE(device);
    termios open{};
    ASSERT_EQ(tcgetattr(device->fd(), &open), 0);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(open.c_cflag & CRTSCTS, 0u);
    std::vector<uint8_t> got;
    std::string failure;
    EXPECT_TRUE(device->take(&got, &failure)) << failure;
    EXPECT_TRUE(got.empty()) << std::string(got.begin(), got.end());
    device.reset();
    close(other);
}

TEST(HostDevice, RateWithoutAHostSettingKeepsTheSpeed) {
    Pty pty;
    auto device = OpenOrFail(pty.slave);
    ASSERT_TRUE(device);
    std::string error;
    ASSERT_TRUE(device->setLine({38400, 8, 'N', 1}, &error));
    EXPECT_FALSE(device->setLine({23040, 8, 'N', 2}, &error));  // divisor 5
    EXPECT_NE(error.find("23040"), std::string::npos) << error;
    EXPECT_EQ(device->line(), (LineSettings{38400, 8, 'N', 2}));
}

TEST(HostDevice, SecondOpenIsRefusedUntilTheFirstCloses) {
    Pty pty;
    auto first = OpenOrFail(pty.slave);
    ASSERT_TRUE(first);
    std::string error;
    EXPECT_EQ(HostDevice::Open(pty.slave, &error), nullptr);
    EXPECT_EQ(error, "cannot open " + pty.slave + ": in use by another program");
    first.reset();
    EXPECT_NE(HostDevice::Open(pty.slave, &error), nullptr) << error;
}

// The wire on a pty's slave side, with a recording UART under virtual time.
struct WireOnPty {
    Pty pty;
    Clock clock{Clock::Mode::Virtual};
    DeviceWire wire{OpenOrFail(pty.slave), clock};
    Recorder uart{clock};
    WireOnPty() { wire.connect(&uart); }
};

// A burst the host delivered at once reaches the UART as fast as the UART
// takes it, at the UART's own rate; a UART that leaves a character unread
// gets the next one a character time later, as on the line. What the UART
// sends reaches the device.
TEST(DeviceWire, HandsOverABurstAsTheUartTakesItAndSendsThrough) {
    const Nanos character = 10 * kSecond / 19200;
    for (bool readsAtOnce : {true, false}) {
        WireOnPty line;
        auto& [pty, clock, wire, uart] = line;
        uart.readsAtOnce = readsAtOnce;
        wire.lineSettings({19200, 8, 'N', 1});

        ASSERT_EQ(write(pty.master, "\x15\x06\x03", 3), 3);
        wire.service();
        clock.advanceTo(10 * kMilli);
        const Nanos gap = readsAtOnce ? 1 : character + 1;
        EXPECT_EQ(uart.got, (std::vector<Arrival>{{0x15, 19200, gap}, {0x06, 19200, 2 * gap}, {0x03, 19200, 3 * gap}}))
            << readsAtOnce;

        wire.send(0x1B, 19200);
        uint8_t out = 0;
        EXPECT_EQ(read(pty.master, &out, 1), 1);
        EXPECT_EQ(out, 0x1B);
    }
}

// The far side of the pty goes away, seen by a read or by a write: the wire
// stops polling the descriptor and says, once, that the device hung up.
TEST(DeviceWire, APtyWhoseMasterClosedIsAFailureNamingTheDevice) {
    for (bool bySend : {false, true}) {
        SCOPED_TRACE(bySend ? "send" : "service");
        WireOnPty line;
        auto& [pty, clock, wire, uart] = line;
        wire.service();  // nothing there yet: still polled
        EXPECT_TRUE(wire.waitHandle());
        EXPECT_EQ(wire.failure(), nullptr);
        close(pty.master);
        pty.master = -1;
        if (bySend)
            wire.send(0x1B, 19200);
        else
            wire.service();
        EXPECT_FALSE(wire.waitHandle());
        ASSERT_NE(wire.failure(), nullptr);
        EXPECT_EQ(std::string(wire.failure()), pty.slave + ": the device hung up");
        EXPECT_TRUE(uart.got.empty());
    }
}

// What the machine set up is put back in the reverse order on every way
// out: the device, opened at the first use of the port, before the
// terminal, switched with the machine. Where both are one terminal, the
// state restored last is the one found first.
struct Restores {
    std::vector<std::string> order;
};

class RecordingKeys : public KeyInput {
public:
    explicit RecordingKeys(Restores& log) : log_(log) {}
    int read() override { return kNone; }
    bool ended() const override { return true; }
    WaitHandle waitHandle() const override { return WaitHandle(); }
    void restore() override { log_.order.push_back("terminal"); }

private:
    Restores& log_;
};

class RecordingDevice : public SerialDevice {
public:
    explicit RecordingDevice(Restores& log) : log_(log) {}
    const std::string& name() const override { return name_; }
    bool setLine(const LineSettings&, std::string*) override { return true; }
    void setModemLines(bool, bool) override {}
    Sent send(uint8_t, std::string*) override { return Sent::Done; }
    bool take(std::vector<uint8_t>*, std::string*) override { return true; }
    WaitHandle waitHandle() const override { return WaitHandle(); }
    void finishOutput(Nanos) override {}
    void restore() override { log_.order.push_back("device"); }

private:
    Restores& log_;
    std::string name_ = "/dev/ttyUSB0";
};

TEST(MachineRestore, PutsBackInTheReverseOrderOfSettingUp) {
    const struct {
        const char* way;
        void (*end)(std::unique_ptr<Machine>&);
    } ways[] = {
        {"restoreHost", [](std::unique_ptr<Machine>& m) { m->restoreHost(); }},
        {"restoreHostFromSignal", [](std::unique_ptr<Machine>& m) { m->restoreHostFromSignal(); }},
        {"destructor", [](std::unique_ptr<Machine>& m) { m.reset(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        Restores log;
        auto machine = std::make_unique<Machine>();
        machine->keyboard().useHost(std::make_unique<RecordingKeys>(log));
        machine->connect(std::make_unique<DeviceWire>(std::make_unique<RecordingDevice>(log), machine->clock()));
        way.end(machine);
        ASSERT_GE(log.order.size(), 2u);
        EXPECT_EQ(log.order[0], "device");
        EXPECT_EQ(log.order[1], "terminal");
    }
}

}  // namespace
}  // namespace pc
