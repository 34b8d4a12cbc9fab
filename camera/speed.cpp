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

constexpr bool HasFastRate = Profile.LinkSpeedFrame != NoFrame;

// Wake bytes a picture's wake sends before it gives the camera up. Each
// waits the read time-out for its answer, as every read of an attempt does,
// so a camera that went away costs the attempt about twenty seconds, and
// the range's ten attempts end the run instead of a wake without end.
constexpr int32_t PictureWakeBytes = 4;
constexpr int32_t NoLimit = 0;
// Unanswered wake bytes after which a wake without a limit says what it
// waits for.
constexpr int32_t WaitNoticeAfter = 2;

// Moves the port to the program's fast rate, or back to 19200 bit/s.
static int16_t SetPortRate(bool fast) {
    PortConfig setting = fast ? FastPortSetting : DefaultPortConfig;
    return SerialInit(&setting);
}

// Sends wake bytes until the camera answers NAK: at most limit of them, or
// with NoLimit as long as it takes (Ctrl-C ends the wait). A wake byte that
// gets no answer within the read time-out is sent again, so a camera
// switched off and on is found. With alternate, in a program with a fast
// rate, the next one then goes out at the other rate: a camera may be at
// either (*fast says which the port is at, and is kept up to date).
//
// After an exchange broke off, the camera may still be sending what it was
// asked for, and it answers every wake byte it hears, however late: each
// wake byte then goes out on a quiet line, and only a NAK that nothing
// follows ends the wake. So the retry starts in step with the camera.
//
// Returns 0 when the camera answered, -1 when the limit was reached or the
// port could not take the other rate.
static int16_t Wake(uint16_t port, int32_t limit, bool alternate, bool* fast) {
    const bool quiet = LineOutOfStep;
    int32_t sent = 0;
    int32_t unanswered = 0;
    for (;;) {
        if (quiet) DrainLine(port);
        uint8_t answer = 0x00;
        SerialWrite(port, &WakeByte, 1);
        Pause(Profile.StepPause);
        if (ReadAnswer(port, &answer, 1) == 1) {
            if (answer == NAK && (!quiet || DrainLine(port) == 0)) break;
        } else {
            if (limit == NoLimit && unanswered < WaitNoticeAfter && ++unanswered == WaitNoticeAfter)
                PrintErr("Waiting for the camera to answer: is it connected and switched on? (Ctrl-C stops)\n");
            if (HasFastRate && alternate) {
                *fast = !*fast;
                if (SetPortRate(*fast) != 0) return -1;
            }
        }
        if (limit != NoLimit && ++sent >= limit) return -1;
    }
    LineOutOfStep = false;
    return 0;
}

void WakeCamera(uint16_t port) {
    bool fast = false;
    Wake(port, NoLimit, false, &fast);
}

// Writes a speed frame and takes its one-byte answer, which is not looked at.
void SendSpeedFrame(uint16_t port, const uint8_t* frame) {
    uint8_t answer = 0;
    SerialWrite(port, frame, LongFrameLength);
    Pause(Profile.StepPause);
    ReadAnswer(port, &answer, 1);
    Pause(Profile.StepPause);
}

// The first wake of a run, without a limit: the camera may be switched on
// after the program starts. A camera that an earlier run left at this
// program's fast rate does not hear wake bytes at 19200 bit/s: after a wake
// byte that gets no answer at all, the next one goes out at the fast rate,
// and so on in turn. A camera found there is told back to 19200 bit/s with
// SpeedFrame2 and woken again there, so that the link is set up from its
// start as on any run. A camera that answers at 19200 bit/s sees exactly
// the bytes it always did.
static int16_t FindCamera(uint16_t port) {
    bool fast = false;
    if (Wake(port, NoLimit, true, &fast) != 0) return -1;
    if (!fast) return 0;
    SendSpeedFrame(port, SpeedFrame2);
    if (SetPortRate(false) != 0) return -1;
    WakeCamera(port);
    return 0;
}

// From a camera awake at 19200 bit/s: SpeedFrame2 and, where the program
// has a fast rate, a wake, the link frame, and the port moved to the fast
// rate after the frame's answer, which still comes at the old rate.
// Returns SerialInit's status of the new setting, or -1 when the wake (of
// at most limit wake bytes) went unanswered.
static int16_t SetUpLink(uint16_t port, int32_t limit) {
    SendSpeedFrame(port, SpeedFrame2);
    if constexpr (!HasFastRate) {
        return 0;
    } else {
        PortConfig setting = FastPortSetting;  // SerialInit gets a copy, never the constant
        bool fast = false;
        if (Wake(port, limit, false, &fast) != 0) return -1;
        SendSpeedFrame(port, SpeedFrame(Profile.LinkSpeedFrame));
        return SerialInit(&setting);
    }
}

// Wakes the camera and, where the program has a fast rate, moves camera and
// port to it. Returns SerialInit's status of the new setting (0 where the
// port stays as it is). The speed code does not change the exchange.
int16_t SetCamediaSpeed(uint16_t port, uint16_t speedCode) {
    (void)speedCode;
    if (FindCamera(port) != 0) return -1;
    return SetUpLink(port, NoLimit);
}

// The wake at the start of a picture, within PictureWakeBytes, at the
// link's rate and 19200 bit/s in turn. A camera that answers at 19200
// bit/s was switched off and on: the link is set up again and the camera
// woken at the fast rate. Returns 0 when the camera is awake at the link's
// rate, -1 when it did not answer.
int16_t WakeForPicture(uint16_t port) {
    bool fast = HasFastRate;
    if (Wake(port, PictureWakeBytes, true, &fast) != 0) return -1;
    if (fast == HasFastRate) return 0;
    if (SetUpLink(port, PictureWakeBytes) != 0) return -1;
    fast = true;
    return Wake(port, PictureWakeBytes, false, &fast);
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
