// Waking the camera and moving camera and port to the program's bit rate.
#include <cstdint>

#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "camera/camera.h"

// The port setting after the link change: the default setting at the
// program's fast bit rate. Programs without a fast rate never use it.
constexpr PortConfig FastPortSetting = [] {
    PortConfig setting = DefaultPortConfig;
    setting.bitRate = Profile.FastPortConfig;
    return setting;
}();

// After an exchange broke off, the camera may still be sending what it was
// asked for, and it answers every wake byte it hears, however late: each
// wake byte goes out on a quiet line, and only a NAK that nothing follows
// ends the wake. So the retry starts in step with the camera.
static void WakeOnQuietLine(uint16_t port) {
    for (;;) {
        DrainLine(port);
        uint8_t answer = 0x00;
        SerialWrite(port, &WakeByte, 1);
        Pause(Profile.StepPause);
        if (ReadAnswer(port, &answer, 1) == 1 && answer == NAK && DrainLine(port) == 0) break;
    }
    LineOutOfStep = false;
}

// Sends wake bytes until the camera answers NAK, however long that takes.
// A wake byte that gets no answer within the read time-out is sent again,
// so a camera switched off and on is found; Ctrl-C ends the wait.
void WakeCamera(uint16_t port) {
    if (LineOutOfStep) {
        WakeOnQuietLine(port);
        return;
    }
    uint8_t answer = 0x00;
    uint8_t lastAnswer = 0x00;
    while (lastAnswer != NAK) {
        SerialWrite(port, &WakeByte, 1);
        Pause(Profile.StepPause);
        lastAnswer = ReadAnswer(port, &answer, 1) == 1 ? answer : 0x00;
    }
}

// Writes a speed frame and takes its one-byte answer, which is not looked at.
void SendSpeedFrame(uint16_t port, const uint8_t* frame) {
    uint8_t answer = 0;
    SerialWrite(port, frame, LongFrameLength);
    Pause(Profile.StepPause);
    ReadAnswer(port, &answer, 1);
    Pause(Profile.StepPause);
}

// The first wake of a run. A camera that an earlier run left at this
// program's fast rate does not hear wake bytes at 19200 bit/s: after a wake
// byte that gets no answer at all, the next one goes out at the fast rate,
// and so on in turn. A camera found there is told back to 19200 bit/s with
// SpeedFrame2 and woken again there, so that the link is set up from its
// start as on any run. A camera that answers at 19200 bit/s sees exactly
// the bytes it always did.
static int16_t FindCamera(uint16_t port) {
    if constexpr (Profile.LinkSpeedFrame == NoFrame) {
        WakeCamera(port);
        return 0;
    } else {
        bool fast = false;
        for (;;) {
            uint8_t answer = 0x00;
            SerialWrite(port, &WakeByte, 1);
            Pause(Profile.StepPause);
            const int32_t count = ReadAnswer(port, &answer, 1);
            if (count == 1 && answer == NAK) break;
            if (count == 1) continue;  // an answer at this rate: the camera is here
            fast = !fast;
            PortConfig setting = fast ? FastPortSetting : DefaultPortConfig;
            if (SerialInit(&setting) != 0) return -1;
        }
        if (!fast) return 0;
        SendSpeedFrame(port, SpeedFrame2);
        PortConfig setting = DefaultPortConfig;
        if (SerialInit(&setting) != 0) return -1;
        WakeCamera(port);
        return 0;
    }
}

// Wakes the camera and, where the program has a fast rate, moves camera and
// port to it. Returns SerialInit's status of the new setting (0 where the
// port stays as it is). The speed code does not change the exchange.
int16_t SetCamediaSpeed(uint16_t port, uint16_t speedCode) {
    (void)speedCode;
    if (FindCamera(port) != 0) return -1;
    SendSpeedFrame(port, SpeedFrame2);
    if constexpr (Profile.LinkSpeedFrame == NoFrame) {
        return 0;
    } else {
        PortConfig setting = FastPortSetting;  // SerialInit gets a copy, never the constant
        WakeCamera(port);
        SendSpeedFrame(port, SpeedFrame(Profile.LinkSpeedFrame));
        // The answer to the link frame came at the old rate; only now does
        // the port follow the camera.
        return SerialInit(&setting);
    }
}

// A port that cannot take the new setting ends the run: the camera has
// already moved to the fast rate, so a retry at the old one would not reach
// it.
void InitCamedia(uint16_t port, uint16_t speedCode) {
    Print("SetCamediaSpeed calling\n");
    if (SetCamediaSpeed(port, speedCode) != 0) {
        PrintErr("Cannot Initialize Camedia \nAbort\n");
        SerialClose(port);
        dos_exit(1);
    }
    Print("Camedia Speed set!\n");
    Print("Done\n");
}
