// What a host device gets from the machine on the real clock, on a host
// that wakes late: the spacing the program gave its characters holds on the
// far side of the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/device_wire.h"
#include "pc/machine.h"
#include "seam/dos.h"
#include "tests/pc/portable_host_base.h"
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
class LateHost : public PortableHostBase, public HostTime {
public:
    LateHost(Nanos overshoot, int every) : overshoot_(overshoot), every_(every) {}
    void wakeOnTime() { overshoot_ = 0; }
    // The next sleep alone ends this late.
    void oversleepNext(Nanos late) { next_ = late; }
    void pass(Nanos span) { now_ += static_cast<int64_t>(span); }

    struct Sleep {
        Nanos wait;
        WaitHandle lineHandle;
    };
    std::vector<Sleep> sleeps;
    // When the line has input, for a sleep that wakes for it.
    std::function<int64_t()> inputAt = [] { return INT64_MAX; };

    int64_t steadyNanos() const override { return now_; }
    Wake sleep(Nanos wait, WaitHandle lineHandle, WaitHandle) override {
        const int64_t input = inputAt();
        if (lineHandle && input < now_ + static_cast<int64_t>(wait)) {
            now_ = std::max(now_, input);
            return Wake::Input;
        }
        sleeps.push_back(Sleep{wait, lineHandle});
        now_ += static_cast<int64_t>(wait + (++sleeps_ % every_ == 0 ? overshoot_ : 0) + next_);
        next_ = 0;
        return Wake::Deadline;
    }

private:
    int64_t now_ = 1'000'000'000;
    Nanos overshoot_;
    Nanos next_ = 0;
    int every_;
    int sleeps_ = 0;
};

// The device: each character with the host's time when it reached the line,
// and the far end's answer to the character numbered `after`, there
// `delay` after that character and taken in at the next service after
// that. Every second write takes slowWrite to get there, as where a write
// is a round trip to another process (wine's server).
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
    // When the answer is there for the taking; never while it is not due.
    int64_t answerAt() const {
        if (answer.empty() || written.size() <= after) return INT64_MAX;
        return static_cast<int64_t>(written[after].at + delay);
    }
    bool take(std::vector<uint8_t>* into, std::string*) override {
        if (!arrivals.empty()) {
            into->insert(into->end(), arrivals.front().begin(), arrivals.front().end());
            arrivals.pop_front();
        }
        const Nanos now = static_cast<Nanos>(host_.steadyNanos());
        if (static_cast<int64_t>(now) < answerAt()) return true;
        into->insert(into->end(), answer.begin(), answer.end());
        answer.clear();
        answeredAt = now;
        return true;
    }
    // Nothing to wait on unless it wakes the host's sleep: the machine
    // looks at it at its waits.
    WaitHandle waitHandle() const override { return wakes ? WaitHandle(0) : WaitHandle(); }
    void finishOutput(Nanos) override {}
    void restore() override {}

    std::vector<Written> written;
    std::vector<uint8_t> answer;
    size_t after = 0;
    Nanos delay = 0;
    Nanos answeredAt = 0;  // host time the machine took the answer in
    bool wakes = false;    // the host's sleep wakes when the answer is there
    // What each take finds besides, one entry a take.
    std::deque<std::vector<uint8_t>> arrivals;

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

// The program's own schedule of its characters: when each went into the
// transmit holding register, on the machine's clock (the host's, in real
// time).
struct Schedule {
    Machine& m;
    std::vector<Nanos> at = {};
    void write(uint8_t value) {
        dos_delay(2);
        ASSERT_TRUE(dos_inportb(kCom3Base + kLsr) & kLsrThre);
        at.push_back(m.clock().now());
        dos_outportb(kCom3Base + kThr, value);
    }
    // The far end's answer, once it is there, as the program reads it.
    void awaitAnswer() {
        while (!(dos_inportb(kCom3Base + kLsr) & kLsrDr)) dos_idle();
        EXPECT_EQ(dos_inportb(kCom3Base + kRbr), 0x06);
    }
};

// On the device, each character comes no sooner after the one before than
// the program put it after the one before.
void ExpectGapsKept(const FarEnd& device, const Schedule& program) {
    ASSERT_EQ(device.written.size(), program.at.size());
    for (size_t i = 1; i < device.written.size(); ++i)
        EXPECT_GE(device.written[i].at - device.written[i - 1].at, program.at[i] - program.at[i - 1])
            << "before character " << i;
}

// A frame whose characters went out late, the far end's answer during the
// pause after it, then a second pause and the next character: the time
// lost in the frame is not made up once the far end has spoken, so the
// pauses the program began at its last character are whole on the line.
TEST(LateWakeAnswerTest, APauseAfterALateFrameIsWholeThoughTheFarEndAnswered) {
    for (Nanos late : {3 * kMilli, 12 * kMilli}) {
        SCOPED_TRACE(late);
        LateRig rig({late, 2});
        FarEnd& device = *rig.device;
        Schedule program{rig.m};
        device.answer = {0x06};
        device.after = 7;
        device.delay = kMilli;
        OpenPort115200();
        for (uint8_t value = 0; value < 8; ++value) program.write(value);
        dos_delay(30);
        program.awaitAnswer();
        dos_delay(30);
        program.write(8);
        EXPECT_EQ(EndOf([] { dos_exit(0); }).status, 0);

        ASSERT_NE(device.answeredAt, 0u);
        ExpectGapsKept(device, program);
        EXPECT_GE(device.written[8].at - device.written[7].at, 62 * kMilli);
        EXPECT_GE(device.written[8].at - device.answeredAt, 32 * kMilli);
    }
}

// Where the program waited for the answer, the answer came late by as
// much as its last character went late: that wait is no gap the program
// made, and the character it sends a pause after the answer goes out a
// pause after the answer, so the lag does not pile up from frame to frame.
TEST(LateWakeAnswerTest, AWaitForALateAnswerIsNoGapTheProgramMade) {
    LateRig rig({3500 * kMicro, 2});
    auto& [host, m, farEnd] = rig;
    FarEnd& device = *farEnd;
    Schedule program{m};
    device.answer = {0x06};
    device.after = 7;
    device.delay = 20 * kMilli;
    OpenPort115200();
    for (uint8_t value = 0; value < 8; ++value) program.write(value);
    host.wakeOnTime();
    program.awaitAnswer();
    dos_delay(30);
    program.write(8);
    dos_delay(1);

    ASSERT_EQ(device.written.size(), 9u);
    EXPECT_GE(device.written[8].at - device.answeredAt, 32 * kMilli);
    EXPECT_LE(device.written[8].at - device.answeredAt, 32 * kMilli + 2 * kCharacter);
}

// The far end answers while a character of the program's is still on its
// way (in the UART, then held back to keep its spacing), and the host wakes
// for the answer: the program's wait for it is taken off nothing that the
// program sent before the answer came. That character keeps its gap, and
// so does the one after the next pause.
TEST(LateWakeAnswerTest, ACharacterOnItsWayWhenTheFarEndAnswersKeepsItsGap) {
    LateRig rig({0, 1});
    auto& [host, m, farEnd] = rig;
    FarEnd& device = *farEnd;
    Schedule program{m};
    device.answer = {0x06};
    device.after = 0;
    device.delay = 50 * kMicro;  // less than a character time
    device.wakes = true;
    host.inputAt = [&device] { return device.answerAt(); };
    OpenPort115200();
    program.write(0);
    // The first character leaves 10 ms late, right before the program hands
    // over the next, and the answer to it comes while that one is on its
    // way.
    host.oversleepNext(10 * kMilli);
    program.write(1);
    program.awaitAnswer();
    dos_delay(30);
    program.write(2);
    EXPECT_EQ(EndOf([] { dos_exit(0); }).status, 0);

    ASSERT_NE(device.answeredAt, 0u);
    EXPECT_LT(device.answeredAt, device.written[1].at);
    ExpectGapsKept(device, program);
}

// After a wait that characters ended, the next wait looks at a far end that
// hands over a character or a few at a time only every few character times,
// and one that writes in bursts at once, whatever came in between.
TEST(StreamBatchTest, ATrickleIsLookedAtInBatchesABurstAtOnce) {
    struct Case {
        const char* name;
        size_t taken;
        std::function<void()> between;
        bool batched;
    };
    const Nanos batch = 8 * kCharacter;
    const Case cases[] = {
        {"a character at a time", 1, [] {}, true},
        {"eight at a time", 8, [] {}, true},
        {"a burst", 20, [] {}, false},
        {"a burst, then a delay that finds nothing", 20, [] { dos_delay(1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LateRig rig({0, 1});
        FarEnd& device = *rig.device;
        device.wakes = true;
        OpenPort115200();
        device.arrivals.push_back(std::vector<uint8_t>(c.taken, 0x5A));
        dos_idle();
        c.between();
        const size_t before = rig.host.sleeps.size();
        dos_idle();
        ASSERT_GT(rig.host.sleeps.size(), before);
        const LateHost::Sleep first = rig.host.sleeps[before];
        // A batch is a sleep that does not wake for the line, no longer
        // than the batch.
        EXPECT_EQ(!first.lineHandle, c.batched);
        if (c.batched) {
            EXPECT_LE(first.wait, batch);
        }
    }
}

}  // namespace
}  // namespace pc
