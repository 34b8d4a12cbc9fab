// The retrieval of every page's thumbnail.
#include <cstdint>
#include <cstdio>

#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "camera/camera.h"

uint8_t ThumbSizeReply[SizeReplyLength];

// Fetches the thumbnail at a 0-based index into "thumb%03d.jpg". Only a
// malformed size reply stops the run; every other failure is passed over.
void GetAThumbnail(uint16_t port, int16_t index) {
    PrepareSelectFrame(index);
    SerialWriteAll(port, SelectFrame, LongFrameLength);
    Pause(Profile.StepPause);
    ReadWithTimeout(port, 1);

    SerialWriteAll(port, QueryFrame0D, ShortFrameLength);
    Pause(Profile.StepPause);
    SerialReadExact(port, ThumbSizeReply, SizeReplyLength);
    Pause(Profile.StepPause);
    SerialWriteAll(port, &AckByte, 1);
    Pause(Profile.StepPause);
    SerialWriteAll(port, FetchFrame0F, ShortFrameLength);

    const int32_t size = static_cast<int32_t>(SizeReplyValue(ThumbSizeReply));
    Print("size = %08ld ", static_cast<long>(size));
    if (!IsSizeReply(ThumbSizeReply)) {
        PrintErr("Error reading \n");
        SerialClose(port);
        dos_exit(1);
    }
    char name[16];
    std::snprintf(name, sizeof name, "thumb%03d.jpg", index + 1);
    ReceiveToFile(name, port, size);

    SerialWriteAll(port, QueryFrame27, ShortFrameLength);
    Pause(Profile.StepPause);
    ReadWithTimeout(port, SizeReplyLength);
    Pause(Profile.StepPause);
    SerialWriteAll(port, &AckByte, 1);
    Pause(Profile.StepPause);
}

// The camera's status query, whose 10-byte answer is not looked at.
static void QueryStatus(uint16_t port) {
    SerialWriteAll(port, QueryFrame10, ShortFrameLength);
    ReadWithTimeout(port, SizeReplyLength);
}

// Reads the page count into PageCountReply. No timed read: the camera is
// waited for.
static void ReadPageCount(uint16_t port) {
    SerialWriteAll(port, QueryFrame0A, ShortFrameLength);
    if constexpr (!Profile.ThumbnailRewake) Pause(Profile.StepPause);
    SerialReadExact(port, PageCountReply, SizeReplyLength);
    if constexpr (!Profile.ThumbnailRewake) Pause(Profile.StepPause);
    SerialWriteAll(port, &AckByte, 1);
}

static void SendSpeedFrame0(uint16_t port) {
    SerialWriteAll(port, SpeedFrame0, LongFrameLength);
    ReadWithTimeout(port, 1);
}

// Fetches the thumbnail of every page the camera reports. Returns 0.
int16_t GetAllThumbnails(uint16_t port, uint16_t speedCode) {
    if constexpr (Profile.ThumbnailRewake) {
        SetCamediaSpeed(port, speedCode);
        QueryStatus(port);
        SerialWriteAll(port, &AckByte, 1);
        ReadPageCount(port);
        SendSpeedFrame0(port);
        SetCamediaSpeed(port, speedCode);
        QueryStatus(port);
        SerialWriteAll(port, &AckByte, 1);
    } else {
        (void)speedCode;
        QueryStatus(port);
        SerialWriteAll(port, &AckByte, 1);
        Pause(Profile.StepPause);
        ReadPageCount(port);
        SerialWriteAll(port, QueryFrame10, ShortFrameLength);
        Pause(Profile.StepPause);
        ReadWithTimeout(port, SizeReplyLength);
        Pause(Profile.StepPause);
        SerialWriteAll(port, &AckByte, 1);
    }

    Print("%ld pages \n", static_cast<long>(SizeReplyValue(PageCountReply)));
    // The count is read afresh on every test. The 16-bit index cannot pass
    // 32767, so the loop ends there whatever the count.
    for (int16_t index = 0; static_cast<uint32_t>(int32_t{index}) < SizeReplyValue(PageCountReply); ++index) {
        Print("%d/%ld \n", index + 1, static_cast<long>(SizeReplyValue(PageCountReply)));
        GetAThumbnail(port, index);
        if (index == INT16_MAX) break;
    }

    SendSpeedFrame0(port);
    return 0;
}
