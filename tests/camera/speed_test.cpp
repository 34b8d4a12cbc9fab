// Waking the camera and moving the link to the program's bit rate.
#include "camera/camera.h"
#include "tests/support/link_fixture.h"
#include "profiles/profile.h"
#include "serial/serial.h"

#include <optional>

namespace linktest {
namespace {

using Speed = LinkTest;

TEST_F(Speed, WakeBytesGoOutUntilTheCameraAnswersNak) {
    const struct {
        std::deque<uint8_t> before;  // answers before the NAK
        const char* log;
    } cases[] = {
        {{}, "wake"},
        {{0x00, 0x06}, "wake wake wake"},
        {{0x95}, "wake wake"},
    };
    for (const auto& c : cases) {
        camera.clearLog();
        camera.wakeAnswers = c.before;
        WakeCamera(0);
        EXPECT_EQ(sent(), c.log);
    }
}

// The link frame of each program, and the rate the port runs at after it.
struct LinkChange {
    const char* log;
    uint32_t rate;
};
LinkChange Expected() {
    const std::string program = PICDL_PROGRAM;
    if (program == "picdl115") return {"wake S2 wake S5", 115200};
    if (program == "picdl57") return {"wake S2 wake S4", 57600};
    if (program == "picdl38") return {"wake S2 wake S3", 38400};
    return {"wake S2", 19200};
}

TEST_F(Speed, TheLinkMovesToTheProgramsRateAfterTheLinkFrameIsAnswered) {
    for (uint16_t speedCode : {0, 3, 4}) {
        SerialOpen(1);
        camera.clearLog();
        wire.clearSent();
        const size_t settingsBefore = wire.settingsHistory().size();
        camera.wakeAnswers = {0x06};
        EXPECT_EQ(SetCamediaSpeed(0, speedCode), 0);
        EXPECT_EQ(sent(), "wake " + std::string(Expected().log)) << speedCode;
        EXPECT_EQ(lineRate(), Expected().rate);
        // Everything, the link frame included, went out at 19200 bit/s.
        for (const auto& byte : wire.sent()) EXPECT_EQ(byte.rate, 19200u);
        if constexpr (Profile.FastPortConfig == 0) {
            EXPECT_EQ(wire.settingsHistory().size(), settingsBefore);  // the port is not set again
        }
    }
}

TEST_F(Speed, InitCamediaFramesTheExchangeWithItsThreeLines) {
    std::string outAtFirstByte;
    camera.onByte = [&](uint8_t) {
        if (outAtFirstByte.empty()) outAtFirstByte = out();
    };
    InitCamedia(0, 3);
    EXPECT_EQ(outAtFirstByte, "SetCamediaSpeed calling\n");
    EXPECT_EQ(out(), "SetCamediaSpeed calling\nCamedia Speed set!\nDone\n");
    EXPECT_EQ(err(), "");
    EXPECT_EQ(sent(), Expected().log);
    EXPECT_TRUE(portOpen());
}

// The camera falls silent: no wait for it is without end. Should one be,
// Ctrl-C a minute on ends the test instead of hanging it.
class SilentCamera : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        machine.clock().schedule(machine.clock().now() + 60 * pc::kSecond, [this] { machine.raiseSigint(); });
    }
};

TEST_F(SilentCamera, AnUnansweredSpeedFrameCostsTheReadTimeOut) {
    wire.onSend = nullptr;
    const pc::Nanos start = machine.clock().now();
    EXPECT_FALSE(Ends([] { SendSpeedFrame(0, SpeedFrame2); }));
    EXPECT_GE(machine.clock().now() - start, 5 * pc::kSecond);
    EXPECT_LT(machine.clock().now() - start, 6 * pc::kSecond);
}

// Each wake byte that gets no answer is sent again after the read
// time-out; after the second, once, the wait is said.
TEST_F(SilentCamera, TheWakeByteIsSentAgainAfterEachTimeOut) {
    const std::string notice = "Waiting for the camera to answer: is it connected and switched on? (Ctrl-C stops)\n";
    for (size_t unanswered : {size_t{1}, size_t{2}, size_t{4}}) {
        clearConsole();
        std::vector<pc::Nanos> wakes;
        wire.onSend = [&](const pc::ScriptWire::Byte& b) {
            wakes.push_back(b.at);
            if (wakes.size() == unanswered + 1) wire.reply({0x15});  // switched on again
        };
        EXPECT_FALSE(Ends([] { WakeCamera(0); }));
        ASSERT_EQ(wakes.size(), unanswered + 1);
        for (size_t i = 1; i < wakes.size(); ++i) EXPECT_GE(wakes[i] - wakes[i - 1], 5 * pc::kSecond);
        EXPECT_EQ(err(), unanswered >= 2 ? notice : "") << unanswered;
    }
}

// A camera switched off and on during a run is found by a picture's wake
// at 19200 bit/s, and the link is set up again there. The set-up's wake
// stays at 19200 bit/s, where the camera just answered, when a byte of it
// goes unanswered.
TEST_F(SilentCamera, ThePicturesLinkSetUpWakesAt19200Only) {
    if constexpr (Profile.FastPortConfig == 0) {
        GTEST_SKIP() << "no fast rate, no link set-up wake";
    } else {
        PortConfig fast = DefaultPortConfig;
        fast.bitRate = Profile.FastPortConfig;
        ASSERT_EQ(SerialInit(&fast), 0);
        uint32_t cameraRate = 19200;
        int heard = 0;
        Bytes frame;
        std::vector<uint32_t> wakeRates;
        wire.onSend = [&](const pc::ScriptWire::Byte& b) {
            if (frame.empty() && b.value == WakeByte) wakeRates.push_back(b.rate);
            if (b.rate != cameraRate) return;
            if (frame.empty() && b.value == WakeByte) {
                if (++heard != 2) wire.arrive(b.at + pc::kMilli, NAK, cameraRate);  // the set-up's first is missed
                return;
            }
            frame.push_back(b.value);
            if (frame.size() < LongFrameLength) return;
            wire.arrive(b.at + 2 * pc::kMilli, 0x06, cameraRate);
            if (frame[6] != 2) cameraRate = Profile.FastPortConfig;
            frame.clear();
        };
        EXPECT_EQ(WakeForPicture(0), 0);
        const uint32_t f = Profile.FastPortConfig;
        EXPECT_EQ(wakeRates, (std::vector<uint32_t>{f, 19200, 19200, 19200, f}));
        EXPECT_EQ(lineRate(), f);
    }
}

// A camera at the program's fast rate, as an earlier run left it, and a
// NAK left on the line at 19200 bit/s that the first wake byte draws: the
// camera seems found at 19200 bit/s, but the link set-up's wake there gets
// no answer, and the camera is looked for again at every rate instead of
// being woken at 19200 bit/s for ever.
TEST_F(SilentCamera, AStaleNakDoesNotHideACameraAtTheFastRate) {
    if constexpr (Profile.FastPortConfig == 0) {
        GTEST_SKIP() << "no fast rate, no link set-up wake";
    } else {
        uint32_t cameraRate = Profile.FastPortConfig;
        Bytes frame;
        wire.onSend = [&](const pc::ScriptWire::Byte& b) {
            if (b.rate != cameraRate) return;  // garbled at the camera: no answer
            if (frame.empty() && b.value == WakeByte) {
                wire.arrive(b.at + pc::kMilli, NAK, cameraRate);
                return;
            }
            frame.push_back(b.value);
            if (frame.size() < LongFrameLength) return;
            const uint32_t rates[] = {19200, 19200, 19200, 38400, 57600, 115200};
            wire.arrive(b.at + 2 * pc::kMilli, 0x06, cameraRate);  // answered at the old rate
            cameraRate = rates[frame[6]];
            frame.clear();
        };
        wire.arrive(machine.clock().now() + pc::kMilli, NAK, 19200);  // left from a broken run
        std::optional<int16_t> status;
        EXPECT_FALSE(Ends([&] { status = SetCamediaSpeed(0, 3); })) << "still waking at 19200 bit/s";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(lineRate(), Profile.FastPortConfig);
        EXPECT_EQ(cameraRate, Profile.FastPortConfig);
    }
}

}  // namespace
}  // namespace linktest
