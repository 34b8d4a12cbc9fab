// What a host device gets from the machine on the real clock, on a host
// that wakes late: the spacing the program gave its characters holds on the
// far side of the wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/device_wire.h"
#include "pc/machine.h"
#include "seam/dos.h"
#include "tests/pc/program_end.h"

namespace pc {
namespace {

struct Lateness {
    Nanos overshoot;
    int every;  // which sleeps overshoot: every nth
    Nanos slowWrite = 0;  // what every second write takes to reach the line
};

// A host whose clock moves only by its sleeps, every nth of which ends
// overshoot late, and by what its device's writes take.
class LateHost : public Host, public HostTime {
public:
    LateHost(Nanos overshoot, int every) : overshoot_(overshoot), every_(every) {}
    void wakeOnTime() { overshoot_ = 0; }
    void pass(Nanos span) { now_ += static_cast<int64_t>(span); }

    int64_t steadyNanos() const override { return now_; }
    Wake sleep(Nanos wait, int, int) override {
        now_ += static_cast<int64_t>(wait + (++sleeps_ % every_ == 0 ? overshoot_ : 0));
        return Wake::Deadline;
    }
    std::unique_ptr<ConsoleOutput> consoleOutput(int handle) override { return PortableHost().consoleOutput(handle); }
    std::unique_ptr<KeyInput> keyboard() override { return PortableHost().keyboard(); }
    std::unique_ptr<TraceFile> openTrace(const std::string& path) override { return PortableHost().openTrace(path); }
    std::string signalName(int sig) const override { return PortableHost().signalName(sig); }
    int closedOutputSignal() const override { return PortableHost().closedOutputSignal(); }
    [[noreturn]] void dieOfSignal(int sig) override { PortableHost().dieOfSignal(sig); }

private:
    int64_t now_ = 1'000'000'000;
    Nanos overshoot_;
    int every_;
    int sleeps_ = 0;
};

// The device: each character with the host's time when it reached the line,
// and what the far end answers, taken in at the next service. Every second
// write takes slowWrite to get there, as where a write is a round trip to
// another process (wine's server).
class FarEnd : public SerialDevice {
public:
    struct Written {
        Nanos at;
        uint8_t value;
    };
    FarEnd(LateHost& host, Nanos slowWrite) : host_(host), slowWrite_(slowWrite) {}

    const std::string& name() const override { return name_; }
    bool setLine(const LineSettings&, std::string*) override { return true; }
    void setModemLines(bool, bool) override {}
    Sent send(uint8_t value, std::string*) override {
        if (written.size() % 2 == 1) host_.pass(slowWrite_);
        written.push_back(Written{static_cast<Nanos>(host_.steadyNanos()), value});
        return Sent::Done;
    }
    bool take(std::vector<uint8_t>* into, std::string*) override {
        into->insert(into->end(), answer.begin(), answer.end());
        answer.clear();
        return true;
    }
    // Nothing to wait on: the machine looks at it at its waits.
    int waitHandle() const override { return -1; }
    void finishOutput(Nanos) override {}
    void restore() override {}

    std::vector<Written> written;
    std::vector<uint8_t> answer;

private:
    LateHost& host_;
    const Nanos slowWrite_;
    std::string name_ = "far end";
};

// The machine on a late host, its third port wired to a FarEnd.
struct LateRig {
    explicit LateRig(Lateness lateness) : host(lateness.overshoot, lateness.every) {
        auto owned = std::make_unique<FarEnd>(host, lateness.slowWrite);
        device = owned.get();
        m.connect(std::make_unique<DeviceWire>(std::move(owned), m.clock()));
    }
    LateHost host;
    Machine m{MachineConfig{.host = &host, .clock = Clock::Mode::Real, .hostTime = &host}};
    FarEnd* device;
};

constexpr Nanos kCharacter = 10 * kSecond / 115200;

// The program's way of writing: 2 ms before every character, then into the
// empty transmit holding register.
void Write(uint8_t value) {
    dos_delay(2);
    ASSERT_TRUE(dos_inportb(kCom3Base + kLsr) & kLsrThre);
    dos_outportb(kCom3Base + kThr, value);
}

void OpenPort115200() {
    dos_outportb(kCom3Base + kLcr, kLcrDlab);
    dos_outportb(kCom3Base + kDll, 1);
    dos_outportb(kCom3Base + kDlm, 0);
    dos_outportb(kCom3Base + kLcr, kLcr8n1);
}

class LateWakeTest : public ::testing::TestWithParam<Lateness> {};

// Two frames of 8 characters with a 40 ms pause between them, and the end
// of the run right after the last: every character reaches the device, in
// order, no sooner after the one before than the program waited.
TEST_P(LateWakeTest, NoGapOnTheDeviceIsShorterThanTheProgramMadeIt) {
    LateRig rig(GetParam());
    FarEnd& device = *rig.device;
    OpenPort115200();
    std::vector<Nanos> least;  // the gap the program made before each
    for (uint8_t value = 0; value < 16; ++value) {
        if (value == 8) dos_delay(40);
        Write(value);
        least.push_back(value == 8 ? 42 * kMilli : 2 * kMilli);
    }
    EXPECT_EQ(EndOf([] { dos_exit(0); }).status, 0);

    ASSERT_EQ(device.written.size(), 16u);
    for (size_t i = 0; i < device.written.size(); ++i) {
        EXPECT_EQ(device.written[i].value, i);
        if (i > 0) {
            EXPECT_GE(device.written[i].at - device.written[i - 1].at, least[i]) << "before character " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, LateWakeTest,
                         ::testing::Values(Lateness{3500 * kMicro, 2}, Lateness{3500 * kMicro, 3},
                                           Lateness{700 * kMicro, 1}, Lateness{10 * kMilli, 5},
                                           Lateness{0, 1, 1500 * kMicro}, Lateness{3500 * kMicro, 2, 1500 * kMicro}));

// The time lost to late wake-ups is made up once the far end has answered:
// the program's next character, timed from the answer, goes out on time.
TEST(LateWakeCatchUpTest, TheScheduleMovesBackWhereTheFarEndSpoke) {
    LateRig rig({3500 * kMicro, 2});
    auto& [host, m, farEnd] = rig;
    FarEnd& device = *farEnd;
    OpenPort115200();
    for (uint8_t value = 0; value < 8; ++value) Write(value);
    dos_delay(40);
    ASSERT_EQ(device.written.size(), 8u);

    host.wakeOnTime();
    const Nanos answered = static_cast<Nanos>(host.steadyNanos());
    device.answer.push_back(0x06);
    m.wire()->hostDevice()->service();
    Write(8);
    dos_delay(1);
    ASSERT_EQ(device.written.size(), 8u + 1);
    EXPECT_LE(device.written.back().at - answered, 2 * kMilli + 2 * kCharacter);
}

}  // namespace
}  // namespace pc
