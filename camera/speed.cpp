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
// A wake that goes on while the camera answers, whatever it answers, and
// gives up at the first wake byte that gets no answer.
constexpr int32_t UntilUnanswered = -1;
// SetUpLink's status when its wake went unanswered.
constexpr int16_t CameraLost = 1;
// Unanswered wake bytes after which a wake without a limit says what it
// waits for.
constexpr int32_t WaitNoticeAfter = 2;

// The fast rates a camera can be moved to (speed frames 5, 4 and 3). A run
// of any of the programs may have left it at one of them.
constexpr uint32_t CameraFastRates[] = {115200, 57600, 38400};
constexpr int16_t FastRateCount = sizeof CameraFastRates / sizeof CameraFastRates[0];

// The order in which the first wake of a run looks for a camera at a fast
// rate: this program's own first, then the others from the fastest down
// (the slower programs are the ones taken after a faster one).
struct RateOrder {
    uint32_t rates[FastRateCount];
};
constexpr RateOrder SearchOrder = [] {
    RateOrder order{};
    int16_t n = 0;
    if (HasFastRate) order.rates[n++] = Profile.FastPortConfig;
    for (uint32_t rate : CameraFastRates)
        if (rate != Profile.FastPortConfig) order.rates[n++] = rate;
    return order;
}();

// The rates a wake tries, one wake byte at a time, moving on after a byte
// that got no answer.
enum WakeRates : uint8_t {
    OneRate,    // the rate the port is at
    LinkRates,  // the program's fast rate and 19200 bit/s in turn
    EveryRate,  // 19200 bit/s, then a fast rate, then 19200 again, each fast rate in turn
};

// Moves the port to a bit rate.
static int16_t SetPortRate(uint32_t rate) {
    PortConfig setting = DefaultPortConfig;
    setting.bitRate = rate;
    return SerialInit(&setting);
}

// The rate a wake tries after an unanswered wake byte at rate; *turn counts
// the fast rates an EveryRate wake has tried.
static uint32_t NextRate(WakeRates rates, uint32_t rate, int16_t* turn) {
    const uint32_t slow = DefaultPortConfig.bitRate;
    switch (rates) {
        case LinkRates:
            return HasFastRate && rate == slow ? Profile.FastPortConfig : slow;
        case EveryRate:
            if (rate != slow) return slow;
            return SearchOrder.rates[(*turn)++ % FastRateCount];
        default:
            return rate;
    }
}

// Sends wake bytes until the camera answers NAK: at most limit of them,
// with NoLimit as long as it takes (Ctrl-C ends the wait), or with
// UntilUnanswered as long as each gets an answer. A wake byte that
// gets no answer within the read time-out is sent again, so a camera
// switched off and on is found, at the next of the rates the wake tries
// (*rate says which the port is at, and is kept up to date).
//
// After an exchange broke off, the camera may still be sending what it was
// asked for, and it answers every wake byte it hears, however late: each
// wake byte then goes out on a quiet line, and only a NAK that nothing
// follows ends the wake. So the retry starts in step with the camera. A
// line that does not go quiet within DrainLimit (garbage for good) is not
// waited out.
//
// Returns 0 when the camera answered, -1 when the limit was reached or the
// port could not take the next rate.
static int16_t Wake(uint16_t port, int32_t limit, WakeRates rates, uint32_t* rate) {
    const bool quiet = LineOutOfStep;
    int32_t sent = 0;
    int32_t unanswered = 0;
    int16_t turn = 0;
    for (;;) {
        bool answered = false;
        bool lineQuiet = !quiet || DrainLine(port) >= 0;
        if (lineQuiet) {
            uint8_t answer = 0x00;
            SerialWrite(port, &WakeByte, 1);
            Pause(Profile.StepPause);
            if (ReadAnswer(port, &answer, 1) == 1) {
                answered = true;
                if (answer == NAK) {
                    if (!quiet) break;
                    const int32_t after = DrainLine(port);
                    if (after == 0) break;
                    lineQuiet = after > 0;
                }
            }
        }
        // A line that never went quiet fails a bounded wake at once; one
        // without a bound takes it as a wake byte that got no answer.
        if (!lineQuiet && limit != NoLimit) return -1;
        if (!answered && limit == UntilUnanswered) return -1;
        if (!answered || !lineQuiet) {
            if (limit == NoLimit && unanswered < WaitNoticeAfter && ++unanswered == WaitNoticeAfter)
                PrintErr("Waiting for the camera to answer: is it connected and switched on? (Ctrl-C stops)\n");
            const uint32_t next = NextRate(rates, *rate, &turn);
            if (next != *rate) {
                *rate = next;
                if (SetPortRate(next) != 0) return -1;
            }
        }
        if (limit > 0 && ++sent >= limit) return -1;
    }
    LineOutOfStep = false;
    return 0;
}

void WakeCamera(uint16_t port) {
    uint32_t rate = DefaultPortConfig.bitRate;
    Wake(port, NoLimit, OneRate, &rate);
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
// after the program starts. A camera that an earlier run (of this program
// or another) left at a fast rate does not hear wake bytes at 19200 bit/s:
// after a wake byte that gets no answer at all, the next one goes out at a
// fast rate, then at 19200 bit/s again, then at the next fast rate, and so
// on in turn. A camera found at a fast rate is told back to 19200 bit/s
// with SpeedFrame2 and woken again there, so that the link is set up from
// its start as on any run. A camera that answers at 19200 bit/s sees
// exactly the bytes it always did.
static int16_t FindCamera(uint16_t port) {
    uint32_t rate = DefaultPortConfig.bitRate;
    if (Wake(port, NoLimit, EveryRate, &rate) != 0) return -1;
    if (rate == DefaultPortConfig.bitRate) return 0;
    SendSpeedFrame(port, SpeedFrame2);
    if (SetPortRate(DefaultPortConfig.bitRate) != 0) return -1;
    WakeCamera(port);
    return 0;
}

// From a camera awake at 19200 bit/s: SpeedFrame2 and, where the program
// has a fast rate, a wake, the link frame, and the port moved to the fast
// rate after the frame's answer, which still comes at the old rate.
// Returns SerialInit's status of the new setting, or CameraLost when the
// wake (of at most limit wake bytes) went unanswered.
static int16_t SetUpLink(uint16_t port, int32_t limit) {
    SendSpeedFrame(port, SpeedFrame2);
    if constexpr (!HasFastRate) {
        return 0;
    } else {
        PortConfig setting = FastPortSetting;  // SerialInit gets a copy, never the constant
        uint32_t rate = DefaultPortConfig.bitRate;
        if (Wake(port, limit, OneRate, &rate) != 0) return CameraLost;
        SendSpeedFrame(port, SpeedFrame(Profile.LinkSpeedFrame));
        return SerialInit(&setting);
    }
}

// Wakes the camera and, where the program has a fast rate, moves camera and
// port to it. Returns SerialInit's status of the new setting (0 where the
// port stays as it is). The speed code does not change the exchange.
//
// A camera that answered at 19200 bit/s answers the link set-up's wake
// there too. When that wake goes unanswered, what found the camera at
// 19200 bit/s was not its answer but a byte left on the line (by a run
// broken off in the middle of a packet, say), and the camera may be at a
// fast rate after all: it is looked for again at every rate, not woken at
// 19200 bit/s alone for ever.
int16_t SetCamediaSpeed(uint16_t port, uint16_t speedCode) {
    (void)speedCode;
    int16_t status;
    do {
        if (FindCamera(port) != 0) return -1;
        status = SetUpLink(port, UntilUnanswered);
    } while (status == CameraLost);
    return status;
}

// The wake at the start of a picture, within PictureWakeBytes, at the
// link's rate and 19200 bit/s in turn. A camera that answers at 19200
// bit/s was switched off and on: the link is set up again and the camera
// woken at the fast rate. Returns 0 when the camera is awake at the link's
// rate, -1 when it did not answer.
int16_t WakeForPicture(uint16_t port) {
    uint32_t rate = HasFastRate ? Profile.FastPortConfig : DefaultPortConfig.bitRate;
    if (Wake(port, PictureWakeBytes, LinkRates, &rate) != 0) return -1;
    if (!HasFastRate || rate == Profile.FastPortConfig) return 0;
    if (SetUpLink(port, PictureWakeBytes) != 0) return -1;
    rate = Profile.FastPortConfig;
    return Wake(port, PictureWakeBytes, OneRate, &rate);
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
