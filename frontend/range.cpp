// Downloading the pictures of a page range, with retries.
#include <cstdint>

#include "camera/camera.h"
#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "frontend/frontend.h"

constexpr int32_t RangeAttempts = 10;

[[noreturn]] static void EndRange(void) {
    SerialOps.close();
    dos_exit(1);
}

// Resolves the range against the camera's page count and fetches its pages.
// A failed page is tried again from where it failed, ten attempts in all for
// the whole range; then the run ends.
void GetPictureRange(uint16_t port, uint16_t speedCode, int32_t startIndex, int32_t endBound) {
    GetNumberOfPages(port, speedCode);
    // The whole 32-bit count of the reply, as the thumbnails take it, not
    // the low 16 bits that the count query returns: a camera of 65536 pages
    // would read as one of none, and the pages above would be dropped
    // without a word. Those that no page index reaches are left out below,
    // and said so.
    const uint32_t reported = SizeReplyValue(PageCountReply);
    const int32_t pages = reported > INT32_MAX ? INT32_MAX : static_cast<int32_t>(reported);
    Print("This Camedia has %lu pages \n", static_cast<unsigned long>(reported));

    if (endBound < 0) endBound += pages;
    if (startIndex < 0) startIndex += pages;
    if (endBound == EndPageDefault) endBound = pages;
    // Deliberately clamped: counting back further than the camera holds
    // starts at its first page. Left negative, the loop would ask for page
    // numbers 0 and below, which the camera refuses, and every attempt at
    // the range would fail.
    if (startIndex < 0) startIndex = 0;
    if (startIndex > pages) {
        PrintErr("start %ld is larger than all pages %ld", static_cast<long>(startIndex), static_cast<long>(pages));
        EndRange();
    }
    if (endBound > pages) {
        PrintErr("end %ld is larger than all pages %ld", static_cast<long>(endBound), static_cast<long>(pages));
        EndRange();
    }
    // Page indexes are 16-bit: the pages of the range beyond the last index
    // that one can address are left out, and the run says so and fails
    // once the rest is fetched.
    const bool capped = endBound > AddressablePages && startIndex <= endBound;
    const int32_t loopEnd = capped ? AddressablePages : endBound;
    const int32_t leftOutFrom = startIndex > loopEnd ? startIndex : loopEnd;
    if (capped && startIndex > loopEnd) startIndex = loopEnd;

    for (int32_t attempt = 0; attempt < RangeAttempts; ++attempt) {
        if (attempt > 0) PrintErr("Retry GetAPicture\n");
        if constexpr (Profile.RangeAttemptFrame != NoFrame) {
            uint8_t answer = 0;
            // The frame's answer must not be what a broken exchange left.
            if (LineOutOfStep) DrainLine(port);
            SerialWriteAll(port, SpeedFrame(Profile.RangeAttemptFrame), LongFrameLength);
            Pause(Profile.StepPause);
            ReadAnswer(port, &answer, 1);
        }
        int32_t index = startIndex;
        for (; index < loopEnd; ++index) {
            Print("%03d / %03ld ", static_cast<int>(index + 1), static_cast<long>(pages));
            if (GetAPicture(port, static_cast<int16_t>(index)) != 0) {
                startIndex = index;
                break;
            }
        }
        if (index == loopEnd) {
            if (!capped) return;
            PrintErr("pages %ld to %ld left out: page numbers above %ld cannot be addressed\n",
                     static_cast<long>(leftOutFrom + 1), static_cast<long>(endBound), static_cast<long>(AddressablePages));
            EndRange();
        }
    }
    PrintErr("Cannot get picture \nAbort \n");
    EndRange();
}
