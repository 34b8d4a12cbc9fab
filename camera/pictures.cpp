// The page count and the retrieval of one picture.
#include <cstdint>
#include <cstdio>

#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "camera/camera.h"

constexpr int32_t PageCountAttempts = 10;

uint8_t PageCountReply[SizeReplyLength];
uint8_t PictureSizeReply[SizeReplyLength];

static uint16_t Word16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t SizeReplyValue(const uint8_t* reply) {
    return static_cast<uint32_t>(Word16(reply + 4)) | static_cast<uint32_t>(Word16(reply + 6)) << 16;
}

bool IsSizeReply(const uint8_t* reply) { return Word16(reply) == 3 && Word16(reply + 2) == 4; }

// Asks for the page count, up to ten times while the reply comes short.
// Returns the low 16 bits of the count; gives up by ending the run.
void EndNoPageCount(uint16_t port) {
    PrintErr("Cannot Get Number Of Pages \nAbort\n");
    SerialClose(port);
    dos_exit(1);
}

uint16_t GetNumberOfPages(uint16_t port, uint16_t speedCode) {
    (void)speedCode;
    int32_t attempt = 0;
    while (attempt < PageCountAttempts) {
        if (attempt > 0) PrintErr("Retry Get Number Of Pages ..");
        SerialWriteAll(port, QueryFrame0A, ShortFrameLength);
        int32_t count = SizeReplyLength;
        Pause(Profile.StepPause);
        SerialReadTimed(port, PageCountReply, &count, ReadTimeout);
        Pause(Profile.StepPause);
        if (count >= SizeReplyLength) {
            SerialWriteAll(port, &AckByte, 1);
            Pause(0);
            break;
        }
        LineOutOfStep = true;
        ++attempt;
    }
    if (attempt == PageCountAttempts) EndNoPageCount(port);
    return Word16(PageCountReply + 4);
}

// A failed attempt: the line may hold what the camera sends late.
static int16_t OutOfStep(void) {
    LineOutOfStep = true;
    return -1;
}

// Fetches the page at a 0-based index into "pic%05d.jpg". Returns 0 when the
// file is written, -1 when the size reply came short or the transfer failed;
// a malformed size reply ends the run.
int16_t GetAPicture(uint16_t port, int16_t index) {
    uint8_t answer = 0;
    uint8_t scratch[SizeReplyLength];

    // A retry after a broken exchange: the wake puts the line back in step,
    // but a camera that answered late can still leave a stray byte in a
    // reply. A malformed size reply then costs this attempt, not the run.
    const bool retry = LineOutOfStep;
    if (WakeForPicture(port) != 0) {
        PrintErr("Camera does not answer \n");
        return OutOfStep();
    }
    SendSpeedFrame(port, SpeedFrame(Profile.PictureSpeedFrame));

    SerialWrite(port, QueryFrame10, ShortFrameLength);
    Pause(Profile.StepPause);
    ReadAnswer(port, scratch, SizeReplyLength);
    Pause(Profile.StepPause);
    SerialWrite(port, &AckByte, 1);
    Pause(Profile.StepPause);

    PrepareSelectFrame(index);
    SerialWrite(port, SelectFrame, LongFrameLength);
    Pause(Profile.StepPause);
    ReadAnswer(port, &answer, 1);
    Pause(Profile.StepPause);

    SerialWrite(port, QueryFrame0C, ShortFrameLength);
    int32_t count = SizeReplyLength;
    Pause(Profile.StepPause);
    SerialReadTimed(port, PictureSizeReply, &count, ReadTimeout);
    Pause(Profile.StepPause);
    SerialWrite(port, &AckByte, 1);
    if (count < SizeReplyLength) return OutOfStep();

    if (!IsSizeReply(PictureSizeReply)) {
        if (retry) return OutOfStep();
        PrintErr("Error reading \n");
        SerialClose(port);
        dos_exit(1);
    }
    const int32_t size = static_cast<int32_t>(SizeReplyValue(PictureSizeReply));
    Print("size = %08ld ", static_cast<long>(size));

    SerialWriteAll(port, FetchFrame0E, ShortFrameLength);
    Pause(Profile.StepPause);
    char name[16];
    std::snprintf(name, sizeof name, "pic%05d.jpg", index + 1);
    if (ReceiveToFile(name, port, size, DatedWhenTaken) != 0) return OutOfStep();

    SerialWriteAll(port, SpeedFrame(Profile.PictureCloseFrame), LongFrameLength);
    Pause(Profile.StepPause);
    ReadWithTimeout(port, 1);
    return 0;
}
