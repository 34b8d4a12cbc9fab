// The retrieval of every page's thumbnail.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "camera/camera.h"

uint8_t ThumbSizeReply[SizeReplyLength];

// The page count's own bytes of its reply end here; the checksum after
// them is never looked at.
constexpr int32_t PageCountEnd = 8;

// Reads a 10-byte reply, waiting no longer than the read time-out. Bytes
// that did not come read as 0, not as what an earlier reply left. Returns
// how many came.
static int32_t ReadReply(uint16_t port, uint8_t* reply) {
    const int32_t count = ReadAnswer(port, reply, SizeReplyLength);
    if (count < SizeReplyLength) std::memset(reply + count, 0, static_cast<size_t>(SizeReplyLength - count));
    return count;
}

// Fetches the thumbnail at a 0-based index into "thumb%03d.jpg". Only a
// malformed size reply stops the run; every other failure is passed over.
void GetAThumbnail(uint16_t port, int16_t index) {
    PrepareSelectFrame(index);
    SerialWriteAll(port, SelectFrame, LongFrameLength);
    Pause(Profile.StepPause);
    ReadWithTimeout(port, 1);

    SerialWriteAll(port, QueryFrame0D, ShortFrameLength);
    Pause(Profile.StepPause);
    const bool whole = ReadReply(port, ThumbSizeReply) >= SizeReplyLength;
    Pause(Profile.StepPause);
    SerialWriteAll(port, &AckByte, 1);
    Pause(Profile.StepPause);
    SerialWriteAll(port, FetchFrame0F, ShortFrameLength);

    const int32_t size = static_cast<int32_t>(SizeReplyValue(ThumbSizeReply));
    Print("size = %08ld ", static_cast<long>(size));
    // A reply that came short is as good as a malformed one: the thumbnail
    // path has no retry.
    if (!whole || !IsSizeReply(ThumbSizeReply)) {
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

// Reads the page count into PageCountReply. The reply is not examined, and
// one that lacks only its checksum is taken as it came. One cut short
// before the count's end ends the run: read as zero, it would tell the
// user that the camera is empty, as a success.
static void ReadPageCount(uint16_t port) {
    SerialWriteAll(port, QueryFrame0A, ShortFrameLength);
    if constexpr (!Profile.ThumbnailRewake) Pause(Profile.StepPause);
    const int32_t count = ReadReply(port, PageCountReply);
    if constexpr (!Profile.ThumbnailRewake) Pause(Profile.StepPause);
    SerialWriteAll(port, &AckByte, 1);
    if (count < PageCountEnd) EndNoPageCount(port);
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
    // Pages the index cannot reach are left out; the run says so and fails.
    const uint32_t pages = SizeReplyValue(PageCountReply);
    if (pages > static_cast<uint32_t>(AddressablePages)) {
        PrintErr("thumbnails %ld to %lu left out: page numbers above %ld cannot be addressed\n",
                 static_cast<long>(AddressablePages + 1), static_cast<unsigned long>(pages),
                 static_cast<long>(AddressablePages));
        SerialClose(port);
        dos_exit(1);
    }
    return 0;
}
